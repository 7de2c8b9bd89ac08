#pragma once
// ClsPfx: the facade of the public Pfx object, which imports a PFX (PKCS#12) file or byte array
// with its password into the personal certificate store of the current user or of the local
// machine, and its private keys into the user's or the machine's key containers
// (crypto/Pfx.h). Every call clears the log first.

#include <varnock/foundation/ClsBase.h>

namespace varnock {

class DataBuffer;
class XString;

class ClsPfx : public ClsBase {
public:
    ClsPfx();
    ~ClsPfx() override;

    // The whole file is read, then imported. bUseWarningDialog cannot be honoured here: an
    // import that asks for it fails, with the reason in the log.
    bool ImportPfxFile(XString& filename, XString& password, bool bMachineKeyset,
                       bool bLocalMachineCertStore, bool bExportable, bool bUseWarningDialog);
    bool ImportPfxBytes(DataBuffer& data, XString& password, bool bMachineKeyset,
                        bool bLocalMachineCertStore, bool bExportable, bool bUseWarningDialog);
};

} // namespace varnock
