#pragma once
// ClsZip2: the archive object behind one public Zip. This class holds the object's identity, the
// registry it belongs to, the archive-wide settings that its entries read when they write or
// decode themselves (encryption, names, directories), and where the entries of an opened archive
// find its bytes: the file it was opened from, or the copy of an archive opened from memory.
//
// The object is owned by its ZipSystem registry, like every entry object made for it; entries
// keep a plain pointer to it and forget it when they are cleared.
//
// The password is a secret: it lives in ZipCryptParams values, which wipe it when they let go.

#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class MemoryDataPool;
class XString;
class ZipSystem;

class ClsZip2 : public ClsBase, public VarnockObject {
public:
    // Default key length of Encryption 1 to 4, in bits.
    static constexpr u32 kDefaultKeyLength = 128;

    // A new archive object of the registry (not owned; may be null for an object without one).
    // Its zipId comes from a process-wide counter that starts at 1; ids are never reused.
    explicit ClsZip2(ZipSystem* system);
    ~ClsZip2() override;

    u32 getZipId() const { return m_zipId; }
    ZipSystem* getSystem() const { return m_system; }

    // ---- Properties
    // The code page of 8-bit entry names (initially the process's OEM code page).
    int get_OemCodePage() const { return m_oemCodePage; }
    void put_OemCodePage(int codePage) { m_oemCodePage = codePage; }
    // Traditional Zip encryption of written entries.
    bool get_PasswordProtect() const { return m_output.passwordProtect != 0; }
    void put_PasswordProtect(bool on) { m_output.passwordProtect = on ? 1 : 0; }
    // 0 none; 1 AES, 2 Twofish, 3 Blowfish through the password-based ciphers; 4 WinZip AES.
    // Setting 0 where it was not 0 empties the archive comment.
    int get_Encryption() const { return int(m_output.encryption); }
    void put_Encryption(int encryption);
    // Key length in bits for Encryption 1 to 4.
    int get_EncryptKeyLength() const { return int(m_output.encryptKeyLength); }
    void put_EncryptKeyLength(int bits) { m_output.encryptKeyLength = u32(bits); }
    // Replaces the password (used as its UTF-8 bytes); it cannot be read back.
    void SetPassword(XString& password);
    // Clear the archive attribute of each added file when the archive is written.
    bool get_ClearArchiveAttribute() const { return m_clearArchiveAttribute; }
    void put_ClearArchiveAttribute(bool on) { m_clearArchiveAttribute = on; }
    // Write entry names without their directories.
    bool get_DiscardPaths() const { return m_discardPaths; }
    void put_DiscardPaths(bool on) { m_discardPaths = on; }
    // Text put in front of every written entry name (no separator added).
    void get_PathPrefix(XString& out);
    void put_PathPrefix(XString& prefix);
    // Where temporary files are made ("." initially).
    void get_TempDir(XString& out);
    void put_TempDir(XString& dir);
    // The archive comment, as the bytes of its UTF-8 text.
    void get_Comment(XString& out);
    void put_Comment(XString& comment);

    // ---- What the entries read
    // The output encryption: Encryption, EncryptKeyLength, the password and PasswordProtect.
    const ZipCryptParams& getOutputCryptParams() const { return m_output; }
    // The encryption with which the opened archive's entries are stored: a snapshot of the
    // settings taken when the archive was opened.
    const ZipCryptParams& getDecryptParams() const { return m_decryptParams; }
    // Takes the snapshot of the output settings as the source settings.
    void snapshotDecryptParams() { m_decryptParams.copyFrom(m_output); }
    // The password that decrypts the opened archive's members: the one in force when it was
    // opened, else the one set since.
    const StringBuffer& getSourcePassword() const;
    const StringBuffer& getPathPrefix() const { return m_pathPrefix; }
    const StringBuffer& getTempDir() const { return m_tempDir; }
    const StringBuffer& getComment() const { return m_comment; }
    StringBuffer& getComment() { return m_comment; }

    // ---- Where the opened archive's bytes are
    // The full path of the archive file the entries are mapped to (empty when none).
    const StringBuffer& getOpenedPath() const { return m_openedPath; }
    void setOpenedPath(const char* utf8Path) { m_openedPath.setString(utf8Path); }
    // The archive bytes when it was opened from memory (null when not).
    MemoryData* getMemoryData() const { return m_memoryData.get(); }
    void setMemoryData(std::unique_ptr<MemoryData> data) { m_memoryData = std::move(data); }
    // The opened archive's bytes: the in-memory archive when there is one, else the opened file
    // through the pool (one window per file for the whole operation). Null, with the reason
    // logged, when neither is there or the file cannot be opened.
    MemoryData* getArchiveData(MemoryDataPool* pool, LogBase& log) const;

private:
    u32 m_zipId;
    ZipSystem* m_system;
    int m_oemCodePage;
    ZipCryptParams m_output;
    ZipCryptParams m_decryptParams;
    bool m_clearArchiveAttribute = false;
    bool m_discardPaths = false;
    StringBuffer m_pathPrefix;
    StringBuffer m_tempDir;
    StringBuffer m_comment;
    StringBuffer m_openedPath;
    std::unique_ptr<MemoryData> m_memoryData;
};

} // namespace varnock
