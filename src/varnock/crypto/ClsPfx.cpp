/*
 * Imports a PFX from a file or from bytes already in memory. Both routes combine the three key
 * options into one flag word and hand everything to a temporary Pfx object that writes to this
 * object's log; the file route first loads the whole file into a local buffer.
 */
#include <varnock/crypto/ClsPfx.h>

#include <varnock/crypto/Pfx.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

namespace varnock {

ClsPfx::ClsPfx() {}

ClsPfx::~ClsPfx() {}

bool ClsPfx::ImportPfxFile(XString& filename, XString& password, bool bMachineKeyset,
                           bool bLocalMachineCertStore, bool bExportable, bool bUseWarningDialog)
{
    CallFrame frame(*this, "ImportPfxFile");
    return frame.run(false, [&] {
        // Refused before any file access, so the log names the missing argument and not a failed
        // read.
        if (filename.isEmpty()) {
            m_log.logError("No PFX filename provided.");
            return false;
        }
        DataBuffer data;
        if (!data.loadFileUtf8(filename.getUtf8(), &m_log)) return false;
        m_log.logInfo("Loaded the PFX file into memory...");
        const u32 flags = Pfx::keySetFlags(bMachineKeyset, bExportable, bUseWarningDialog);
        // The store choice travels beside the flags because it is independent of bMachineKeyset,
        // which concerns the keys.
        return Pfx().importPfxData(data, password.getUtf8(), flags, bLocalMachineCertStore, &m_log);
    });
}

bool ClsPfx::ImportPfxBytes(DataBuffer& data, XString& password, bool bMachineKeyset,
                            bool bLocalMachineCertStore, bool bExportable, bool bUseWarningDialog)
{
    CallFrame frame(*this, "ImportPfxBytes");
    return frame.run(false, [&] {
        const u32 flags = Pfx::keySetFlags(bMachineKeyset, bExportable, bUseWarningDialog);
        return Pfx().importPfxData(data, password.getUtf8(), flags, bLocalMachineCertStore, &m_log);
    });
}

} // namespace varnock
