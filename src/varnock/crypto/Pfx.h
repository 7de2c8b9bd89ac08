#pragma once
// Pfx: imports a PFX (PKCS#12) blob with its password into the personal ("MY") certificate store
// of the current user or of the local machine, its private keys into the user's or the machine's
// key containers (platform/PfxImport.h), so that signing and decryption find them.
//
// The key-set flags: kPfxMachineKeyset or kPfxUserKeyset, plus kPfxUserProtected and
// kPfxExportable (platform/PfxImport.h). The user-protected flag asks for a warning dialog each
// time the key is used, which cannot be shown here, so such an import is refused with a log text
// that says so, before anything is stored.

#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class LogBase;

class Pfx : public VarnockObject {
public:
    Pfx();
    ~Pfx() override;

    // The key-set flags of the four choices of the public members.
    static u32 keySetFlags(bool machineKeyset, bool exportable, bool userProtected);

    // Verifies the password, imports the certificates and keys, and adds every certificate to
    // the destination store (add-newer: one already present counts as added). True when every
    // certificate was added (also when the PFX holds none). password is UTF-8. A key the PFX
    // holds without its certificate is kept in a key container of its own. The log always says
    // what was imported: "certificatesImported", "privateKeysImported", and the "keyContainer"
    // of every key without its certificate.
    bool importPfxData(const DataBuffer& data, const char* password, u32 keySetFlags,
                       bool localMachineStore, LogBase* log);
};

} // namespace varnock
