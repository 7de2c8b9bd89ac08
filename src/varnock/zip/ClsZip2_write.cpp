// The archive writer of ClsZip2: the archive goes into memory, or into a new temporary file that
// takes FileName's place only once it is whole, so a failure at any step (an entry list the format
// cannot hold, an abort, a full disk, a directory that refuses the new name) leaves the old
// archive file and the archive object as they were.

#include <varnock/zip/ClsZip2.h>

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DirectoryPath.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/AtomicFile.h>
#include <varnock/platform/LastError.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/zip/ZipArchiveWriter.h>
#include <varnock/zip/ZipCallback.h>

#include <cstring>

namespace varnock {

namespace {

bool isOwnCipher(u32 encryption)
{
    return encryption >= 1 && encryption <= 3;
}

// The begin and end events around a write, each only with a callback.
template <class Body> bool withWriteEvents(ZipCallback* callback, Body&& body)
{
    if (callback) callback->WriteZipBegin();
    const bool ok = body();
    if (callback) callback->WriteZipEnd();
    return ok;
}

} // namespace

bool ClsZip2::WriteZip(ZipCallback* callback)
{
    CallFrame frame(*this, "WriteZip");
    return frame.run(false, [&] {
        return withWriteEvents(callback,
                               [&] { return writeArchive(true, false, callback, nullptr, m_log); });
    });
}

bool ClsZip2::WriteZipAndClose(ZipCallback* callback)
{
    CallFrame frame(*this, "WriteZip");
    return frame.run(false, [&] {
        return withWriteEvents(
            callback, [&] { return writeArchive(false, false, callback, nullptr, m_log); });
    });
}

bool ClsZip2::WriteToMemory(DataBuffer& out)
{
    CallFrame frame(*this, "WriteToMemory");
    return frame.run(false, [&] { return writeArchive(true, false, nullptr, &out, m_log); });
}

bool ClsZip2::WriteExe(XString& exePath, ZipCallback* callback)
{
    CallFrame frame(*this, "WriteExe");
    return frame.run(false, [&] {
        m_log.logData("exePath", exePath.getUtf8());
        return withWriteEvents(callback,
                               [&] { return writeArchive(false, true, callback, nullptr, m_log); });
    });
}

bool ClsZip2::writeArchive(bool reopen, bool selfExtractor, ZipCallback* callback,
                           DataBuffer* memoryOutput, LogBase& log)
{
    if (callback) callback->setWritingZip(true);
    if (selfExtractor) {
        // The self-extractor holds its archive without the entries' traditional encryption,
        // which would hand out unprotected what the caller asked to protect.
        if (get_PasswordProtect() && m_output.encryption == 0) {
            log.logError("PasswordProtect cannot be used for a self-extracting archive: its "
                         "entries would be written without the password.");
            return false;
        }
        log.logError("Self-extracting archives are not available yet: this build has no "
                     "self-extractor.");
        return false;
    }
    if (memoryOutput == nullptr && !FileSys::checkFilenameChars(m_fileName.getString(), &log))
        return false;
    if (isOwnCipher(m_output.encryption) && !prepareOwnCipherComment(log)) return false;
    if (memoryOutput == nullptr) return writeArchiveFile(reopen, callback, log);

    memoryOutput->clear();
    OutputDataBuffer out(*memoryOutput);
    bool allWritten = true;
    if (writeEntries(out, callback, &allWritten, log) < 0) {
        memoryOutput->clear();
        log.logError("Cannot write zip to memory.");
        return false;
    }
    return allWritten;
}

bool ClsZip2::prepareOwnCipherComment(LogBase& log)
{
    const u32 bits = m_output.encryptKeyLength;
    if (bits != 128 && bits != 192 && bits != 256) {
        log.logError("The key length for encrypted Zips must be 128, 192, or 256");
        return false;
    }
    if (m_output.password.getSize() == 0) {
        log.logError("A password must be specified for encrypted Zips.");
        return false;
    }
    // These encryptions keep their password verifier in the archive comment, where other copies
    // of such archives look for it; a comment of the caller's own would be lost, so it is refused.
    if (m_comment.getSize() > 0 && !m_comment.beginsWith(kEncryptionNotice) &&
        !m_comment.beginsWith(kCommentMarker)) {
        log.logError("An archive comment cannot be written with Encryption 1, 2 or 3: the "
                     "comment holds the password verifier of that encryption.");
        return false;
    }
    DataBuffer sealed;
    if (!EasyCrypt::encryptBytes(EasyCrypt::ALGORITHM_BLOWFISH, kVerifierKeyBits,
                                 m_output.password.getString(), kVerifierText,
                                 u32(std::strlen(kVerifierText)), sealed, &log)) {
        log.logError("Failed to make the password verifier");
        return false;
    }
    StringBuffer comment(kEncryptionNotice);
    comment.append("  [");
    ContentCoding().encodeBase64NoCrLf(sealed.getData2(), sealed.getSize(), comment);
    comment.append("]");
    m_comment.setStringSb(comment);
    return true;
}

int ClsZip2::writeEntries(Output& out, ZipCallback* callback, bool* allWritten, LogBase& log)
{
    ZipArchiveWriter writer(m_entries, m_oemCodePage, m_discardPaths);
    writer.setCallback(callback);
    writer.setThreads(ZipArchiveWriter::defaultThreads());
    return writer.write(out, m_comment, log, allWritten);
}

bool ClsZip2::writeArchiveFile(bool reopen, ZipCallback* callback, LogBase& log)
{
    const char* tempDir = m_tempDir.getString();
    StringBuffer temp;
    int fd = FileSys::createTempFileUtf8("vnz", tempDir, temp, &log);
    if (fd == kInvalidFileHandle) {
        log.logInfo("Retrying with a new temp filename");
        temp.clear();
        fd = FileSys::createTempFileUtf8("vnz2", tempDir, temp, &log);
    }
    if (fd == kInvalidFileHandle) {
        log.logData("tempFileName", temp.getString());
        log.logError("Cannot open temporary file");
        return false;
    }
    log.logData("tempFile", temp.getString());
    bool allWritten = true;
    int r = 0;
    {
        ScopedFileHandle handle(fd);
        OutputFile out(fd);
        r = writeEntries(out, callback, &allWritten, log);
    }
    if (r < 0) {
        FileSys::deleteFileUtf8(temp.getString(), nullptr);
        log.logData("tempFileName", temp.getString());
        log.logError("Cannot write temporary zip.");
        return false;
    }
    const char* target = m_fileName.getString();
    if (!ensureFileDirectoryExists(target, &log)) {
        log.logError("Unable to create Zip file");
        log.logData("filename", target);
    }
    if (const int rc = moveFileIntoPlace(temp.getString(), target)) {
        FileSys::deleteFileUtf8(temp.getString(), nullptr);
        log.logData("from_filename", temp.getString());
        log.logData("to_filename", target);
        log.logData("reason", lastErrorText(rc).c_str());
        log.logError("Failed to move Zip file");
        return false;
    }
    if (target[0] != '/') {
        // A relative name is taken in the process's current directory; say where that was,
        // and when the name is the default, that no NewZip or OpenZip gave one.
        XString relative, full;
        relative.setFromUtf8(target);
        FileSys::getFullPathX(relative, full);
        log.logInfo(m_fileName.equals(kDefaultFileName)
                        ? "No NewZip or OpenZip named the archive: it was written under the "
                          "default name in the current directory."
                        : "The archive's name is relative: it was written in the current "
                          "directory.");
        log.logData("writtenTo", full.getUtf8());
    }
    // Entries mapped to the old file, and the others, become members of the new one.
    clearArchive();
    if (!reopen) return allWritten;
    const bool opened = openArchiveFile(log);
    snapshotDecryptParams();
    return opened && allWritten;
}

} // namespace varnock
