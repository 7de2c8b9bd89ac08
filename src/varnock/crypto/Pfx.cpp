#include <varnock/crypto/Pfx.h>

#include <varnock/crypto/CertificateStore.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PfxImport.h>

namespace varnock {

namespace {

// What the import stored, so that a key the PFX holds without its certificate is never dropped
// without a word.
void logImported(const PfxImportReport& report, LogBase& log)
{
    log.logDataLong("certificatesImported", report.certificates);
    log.logDataLong("privateKeysImported",
                    report.certificatesWithKey + int(report.keysWithoutCertificate.size()));
    if (report.certificates == 0 && report.keysWithoutCertificate.empty())
        log.logInfo("The PFX holds no certificate and no private key.");
    for (const std::string& container : report.keysWithoutCertificate) {
        log.logInfo("The PFX holds a private key without its certificate; the key was stored in "
                    "its own key container.");
        log.logData("keyContainer", container.c_str());
    }
}

} // namespace

Pfx::Pfx() {}

Pfx::~Pfx() {}

u32 Pfx::keySetFlags(bool machineKeyset, bool exportable, bool userProtected)
{
    u32 flags = machineKeyset ? kPfxMachineKeyset : kPfxUserKeyset;
    if (userProtected) flags |= kPfxUserProtected;
    if (exportable) flags |= kPfxExportable;
    return flags;
}

bool Pfx::importPfxData(const DataBuffer& data, const char* password, u32 keySetFlags,
                        bool localMachineStore, LogBase* log)
{
    LogNull quiet;
    if (log == nullptr) log = &quiet;
    if (keySetFlags & kPfxUserProtected) {
        log->logError("The user-protected option asks for a warning dialog each time the private "
                      "key is used; no such dialog can be shown on this system, so the PFX was not "
                      "imported. Import it without that option.");
        return false;
    }
    if (!pfxVerifyPassword(data.getData2(), data.getSize(), password)) {
        if (getLastError() == static_cast<int>(cryptoerr::kBadEncoding))
            log->logInfo("The data is not a PFX (PKCS#12) file.");
        log->logError("Invalid password");
        return false;
    }
    PfxImportReport report;
    std::unique_ptr<CertStoreHandle> temp =
        pfxImportCertStore(data.getData2(), data.getSize(), password, keySetFlags, &report);
    if (!temp) {
        StringBuffer error;
        error.appendLastErrorText();
        log->logData("ErrorInfo", error.getString());
        log->logError("Failed to import PFX.");
        return false;
    }
    std::unique_ptr<CertificateStore> imported =
        CertificateStore::wrapMemoryHandle(std::move(temp));
    std::unique_ptr<CertificateStore> destination =
        localMachineStore ? CertificateStore::openLocalMachineSystemStore(false, log)
                          : CertificateStore::openCurrentUserSystemStore(false, log);
    if (!destination) {
        log->logError("Failed to open Local Machine Certificate Store read/write");
        return false;
    }
    OwnedPtrArray<Certificate> certs;
    imported->getAllCertificates(certs);
    bool all = true;
    for (int i = 0; i < certs.getSize(); ++i) {
        if (destination->addCertificate(certs.elementAt(i), log)) continue;
        log->logError("Failed to add certificate to local machine store.");
        all = false;
    }
    logImported(report, *log);
    return all;
}

} // namespace varnock
