/*
 * Keeps an open ZIP archive as an ordered list of entries and answers lookups, edits and settings
 * on it. Opening walks the archive's records, checks the password against a member and the
 * comment, and only then turns the records into entries; when the walk or a check fails, the
 * archive is left empty. The registry (ZipSystem) owns the entries while the list holds one
 * counted reference to each, so code that adds or removes entries must keep both in step. m_output
 * holds the password that an open tries, so it has to be set before opening.
 */
#include <varnock/zip/ClsZip2.h>

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePages.h>
#include <varnock/platform/ConstantTime.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/TreeNode.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipSystem.h>
#include <varnock/zip/ZipWalk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

// fetch_add returns the value before the addition, so the first archive gets 1 and the next 2.
// Being atomic, it gives archives constructed on different threads different ids.
std::atomic<u32> g_nextZipId{1};

// Longest name GetEntryByName compares.
constexpr u32 kMaxLookupName = 259;

// Key lengths the comment verifier is tried with, before the archive's own.
constexpr int kVerifierKeyLengths[] = {128, 256, 192};

// Both tests are needed: the flag alone would also take in members whose local header has method
// 99.
bool usesTraditional(const ZipWalkEntry& w)
{
    return (w.getFlags() & zipformat::kFlagEncrypted) != 0 && w.localHeader.method != 99;
}

// Encryption can show as a kind or only through the flag, so testing the kind alone could miss
// members that usesTraditional finds.
bool isEncrypted(const ZipWalkEntry& w)
{
    return w.getEncryptionKind() != zipformat::kEncryptionNone || usesTraditional(w);
}

// Text fields are kept as UTF-8; getText below is the way back.
void setText(StringBuffer& field, XString& text)
{
    field.setString(text.getUtf8());
}

void getText(const StringBuffer& field, XString& out)
{
    out.setFromUtf8(field.getString());
}

// The name with '\' as '/'.
void slashed(const char* text, StringBuffer& out)
{
    out.setString(text);
    out.replaceChar('\\', '/');
}

} // namespace

// The system is not owned and may be null: addEntry and adoptEntries then fail with a log entry,
// and GetEntryByID finds nothing.
ClsZip2::ClsZip2(ZipSystem* system)
    : m_zipId(g_nextZipId.fetch_add(1)), m_system(system), m_oemCodePage(oemCodePage()),
      m_fileName(kDefaultFileName), m_appendFromDir(".")
{
    m_output.encryptKeyLength = kDefaultKeyLength;
}

// Gives back the list's references, so entries nobody else holds are also dropped from the
// registry.
ClsZip2::~ClsZip2()
{
    clearArchive();
}

void ClsZip2::put_Encryption(int encryption)
{
    // The comment of an encrypted archive may carry the sealed verifier that checkCommentPassword
    // reads, so it goes when encryption is turned off, along with any other text in it. The test
    // needs the old value and must stay ahead of the assignment; setting 0 when it is already 0
    // keeps the comment.
    if (encryption == 0 && m_output.encryption != 0) m_comment.clear();
    m_output.encryption = u32(encryption);
}

// The next open tries this password too: checkAndAdopt and checkCommentVerifier read it from
// m_output.
void ClsZip2::SetPassword(XString& password)
{
    runNoThrowVoid([&] { m_output.setPassword(password.getUtf8()); });
}

void ClsZip2::get_PathPrefix(XString& out)
{
    runNoThrowVoid([&] { getText(m_pathPrefix, out); });
}

void ClsZip2::put_PathPrefix(XString& prefix)
{
    runNoThrowVoid([&] { setText(m_pathPrefix, prefix); });
}

void ClsZip2::get_TempDir(XString& out)
{
    runNoThrowVoid([&] {
        // An empty field means unset, and the system's directory is looked up at each call instead
        // of being stored.
        if (m_tempDir.getSize() == 0)
            FileSys::getTempDirX(out);
        else
            getText(m_tempDir, out);
    });
}

// Setting an empty text goes back to the system's temporary directory.
void ClsZip2::put_TempDir(XString& dir)
{
    runNoThrowVoid([&] { setText(m_tempDir, dir); });
}

void ClsZip2::get_Comment(XString& out)
{
    runNoThrowVoid([&] { getText(m_comment, out); });
}

void ClsZip2::put_Comment(XString& comment)
{
    runNoThrowVoid([&] { setText(m_comment, comment); });
}

void ClsZip2::get_FileName(XString& out)
{
    runNoThrowVoid([&] { getText(m_fileName, out); });
}

void ClsZip2::put_FileName(XString& path)
{
    runNoThrowVoid([&] { setText(m_fileName, path); });
}

void ClsZip2::get_AppendFromDir(XString& out)
{
    runNoThrowVoid([&] { getText(m_appendFromDir, out); });
}

void ClsZip2::put_AppendFromDir(XString& dir)
{
    runNoThrowVoid([&] { setText(m_appendFromDir, dir); });
}

void ClsZip2::get_Proxy(XString& out)
{
    runNoThrowVoid([&] { getText(m_proxy, out); });
}

void ClsZip2::put_Proxy(XString& proxy)
{
    runNoThrowVoid([&] {
        setText(m_proxy, proxy);
        // OpenFromWeb splits this text at the colon, so blanks around it would end up in the host
        // name.
        m_proxy.trimWhitespace();
    });
}

// Makes a getter and a setter that do nothing but copy the text. A property with a fallback or a
// further step, such as get_TempDir or put_Proxy, has to be written out by hand.
#define VARNOCK_ZIP_TEXT_PROPERTY(Name, field)                                                     \
    void ClsZip2::get_##Name(XString& out)                                                         \
    {                                                                                              \
        runNoThrowVoid([&] { getText(field, out); });                                              \
    }                                                                                              \
    void ClsZip2::put_##Name(XString& text)                                                        \
    {                                                                                              \
        runNoThrowVoid([&] { setText(field, text); });                                             \
    }

VARNOCK_ZIP_TEXT_PROPERTY(AutoRun, m_autoRun)
VARNOCK_ZIP_TEXT_PROPERTY(AutoRunParams, m_autoRunParams)
VARNOCK_ZIP_TEXT_PROPERTY(ExeTitle, m_exeTitle)
VARNOCK_ZIP_TEXT_PROPERTY(ExeUnzipCaption, m_exeUnzipCaption)
VARNOCK_ZIP_TEXT_PROPERTY(ExeIconFile, m_exeIconFile)
VARNOCK_ZIP_TEXT_PROPERTY(ExeUnzipDir, m_exeUnzipDir)

#undef VARNOCK_ZIP_TEXT_PROPERTY

void ClsZip2::get_Version(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8("1.0.0"); });
}

// Directories are left out, so this can be less than the length of the list: two files and one
// directory give 2.
int ClsZip2::get_FileCount() const
{
    int n = 0;
    for (const ClsZipEntry2* e : m_entries)
        if (!e->isDirectory()) ++n;
    return n;
}

// The password for reading the archive's data. SetPassword changes only m_output, so a password
// held in m_decryptParams still wins after a new one is set. The result refers to a member and
// must not outlive this object.
const StringBuffer& ClsZip2::getSourcePassword() const
{
    const StringBuffer& atOpen = m_decryptParams.password;
    return atOpen.getSize() > 0 ? atOpen : m_output.password;
}

// An archive opened from memory is served from its own block and needs no pool; one opened from a
// file is fetched from the pool by its full path. An archive started by NewZip has neither and
// gets null. The memory block stays owned here, so clearArchive ends the life of that pointer.
MemoryData* ClsZip2::getArchiveData(MemoryDataPool* pool, LogBase& log) const
{
    if (m_memoryData) return m_memoryData.get();
    if (m_openedPath.getSize() == 0) {
        log.logError("The archive was not opened from a file or from memory");
        return nullptr;
    }
    if (pool == nullptr) {
        log.logError("Internal error: missing memory data pool");
        return nullptr;
    }
    return pool->getFileData(m_openedPath.getString(), &log);
}

// ---- The entry list

ClsZipEntry2* ClsZip2::getEntryAt(int index) const
{
    // Gives null without logging, so a caller that owes a reason checks the index itself, as
    // GetEntryByIndex does.
    if (index < 0 || index >= int(m_entries.size())) return nullptr;
    return m_entries[size_t(index)];
}

// Returns a plain pointer to the listed entry, or null when it was not added. Ownership goes to
// the registry, not to the caller or the list.
ClsZipEntry2* ClsZip2::addEntry(std::unique_ptr<ClsZipEntry2> entry, LogBase& log)
{
    if (!entry) return nullptr;
    if (m_system == nullptr) {
        log.logError("Internal error: Zip not contained.");
        return nullptr;
    }
    // The list takes the entry first (growing geometrically), so that a registered entry is
    // always listed.
    ClsZipEntry2* e = entry.get();
    m_entries.push_back(e);
    // A negative result means the entry was refused. The list must then give it up again, or it
    // would hold a pointer that no registry entry backs.
    if (m_system->registerEntry(std::move(entry)) < 0) {
        m_entries.pop_back();
        log.logError("Internal error: the registry cannot take the entry.");
        return nullptr;
    }
    // This is the list's own reference, given back by unlist or DeleteEntry. It is taken last, so
    // the failure paths above have nothing to release.
    e->addRef();
    return e;
}

// Gives back the list's reference. An entry that someone else still references keeps its contents
// and its place in the registry. m_entries is not changed here; the caller has to remove the
// pointer.
void ClsZip2::unlist(ClsZipEntry2* e)
{
    e->release();
    if (e->getRefCount() != 0) return;
    // The id is read before the entry is emptied. The registry owns the entry, so e must not be
    // used once dropEntry has been called.
    const u32 id = e->getEntryId();
    e->clear();
    if (m_system != nullptr) m_system->dropEntry(id);
}

// Forgets the archive but keeps m_fileName and the settings in m_output, password included. The
// list is emptied only after the loop, since unlist does not touch it. On an archive that is
// already empty it changes nothing, so the open path can call it more than once.
void ClsZip2::clearArchive()
{
    for (ClsZipEntry2* e : m_entries)
        unlist(e);
    m_entries.clear();
    m_endRecord = ZipEndRecord();
    m_comment.clear();
    m_openedPath.clear();
    m_memoryData.reset();
}

// Summed in 64 bits because entries can pass 32 bits together: two of 3 GiB make 6 GiB. Cleared
// entries are skipped.
u64 ClsZip2::totalUncompressedSize() const
{
    u64 total = 0;
    for (const ClsZipEntry2* e : m_entries)
        if (!e->isCleared()) total += e->getUncompressedLength();
    return total;
}

// Both sides are compared with forward slashes, so "docs\a.txt" finds an entry stored as
// "docs/a.txt". When names repeat, the first in list order is returned.
ClsZipEntry2* ClsZip2::findEntryByName(const char* utf8Name) const
{
    StringBuffer wanted;
    slashed(utf8Name, wanted);
    if (wanted.getSize() > kMaxLookupName) wanted.shorten(wanted.getSize() - kMaxLookupName);
    StringBuffer name;
    for (ClsZipEntry2* e : m_entries) {
        e->getFileNameUtf8(name);
        name.replaceChar('\\', '/');
        if (name.equalsSb(wanted)) return e;
    }
    return nullptr;
}

// ---- New, close, open

bool ClsZip2::NewZip(XString& path)
{
    CallFrame frame(*this, "NewZip");
    return frame.run(false, [&] {
        clearArchive();
        // Only the name is taken; no file is created or opened here.
        setText(m_fileName, path);
        return true;
    });
}

// The file name and the output settings stay, so a following open tries the same password unless a
// new one is set.
bool ClsZip2::CloseZip()
{
    CallFrame frame(*this, "CloseZip");
    return frame.run(false, [&] {
        clearArchive();
        return true;
    });
}

bool ClsZip2::OpenZip(XString& path)
{
    CallFrame frame(*this, "OpenZip");
    const bool ok = frame.run(false, [&] {
        snapshotDecryptParams();
        // The old archive goes before the new file is tried, so a failed open does not leave the
        // earlier entries in place.
        clearArchive();
        setText(m_fileName, path);
        {
            // The inner scope ends the probe's life before openArchiveFile opens the same path
            // again.
            ScopedFileHandle probe(FileSys::openFileForRead(m_fileName.getString(), &m_log));
            if (!probe.isOpen()) {
                m_log.logError("Failed to open Zip file.");
                return false;
            }
        }
        return openArchiveFile(m_log);
    });
    // Runs after a failed open as well. It has to follow the open, because checkAndAdopt may have
    // changed the encryption kind and key length in m_output.
    snapshotDecryptParams();
    return ok;
}

// Loads the archive named by m_fileName. The walk fills m_comment and m_endRecord directly, so a
// failure at any step has to clear them again together with any entries already added.
bool ClsZip2::openArchiveFile(LogBase& log)
{
    clearArchive();
    OwnedPtrArray<ZipWalkEntry> walked;
    ZipWalk walk;
    bool ok =
        walk.walkFile(m_fileName.getString(), log, walked, m_comment, m_endRecord, m_oemCodePage) &&
        checkAndAdopt(walked, false, log);
    if (!ok) {
        clearArchive();
        return false;
    }
    // The full path is recorded only after success, since getArchiveData takes a path here as
    // proof of an open archive. A relative name would point elsewhere once the working directory
    // changed.
    XString name;
    name.setFromUtf8(m_fileName.getString());
    XString full;
    FileSys::getFullPathX(name, full);
    m_openedPath.setString(full.getUtf8());
    return true;
}

bool ClsZip2::OpenFromMemory(const DataBuffer& data)
{
    CallFrame frame(*this, "OpenFromMemory");
    return frame.run(false, [&] { return openFromMemory(data.getData2(), data.getSize(), m_log); });
}

bool ClsZip2::openFromMemory(const u8* data, u32 size, LogBase& log)
{
    snapshotDecryptParams();
    // Refused before clearArchive, so empty input leaves the archive that was open as it is; a
    // failure further down leaves none.
    if (size == 0 || data == nullptr) {
        log.logError("Data length must be > 0");
        return false;
    }
    clearArchive();
    // The copy has room behind the data, as readers of the end of a block may look a little past
    // the last record.
    constexpr u32 kSlack = 32;
    // The room is subtracted from the limit and not added to size, as size + kSlack could wrap
    // round in 32 bits and allocate a tiny block.
    if (size > zipformat::kMax32 - kSlack) {
        log.logError("The data is too large to open as an archive");
        return false;
    }
    u8* block = static_cast<u8*>(std::malloc(size + kSlack));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, data, size);
    // For 100 bytes of data the block has 132, with zeros from offset 100 to 131, while setMemory
    // is told 100, so the slack does not count as archive data.
    std::memset(block + size, 0, kSlack);
    auto memory = std::make_unique<MemoryData>();
    memory->setMemory(block, size);
    // Stored before the walk, so the records are read from the same block that getArchiveData
    // hands out later.
    m_memoryData = std::move(memory);

    OwnedPtrArray<ZipWalkEntry> walked;
    ZipWalk walk;
    bool ok = walk.walk(*m_memoryData, log, walked, m_comment, m_endRecord, m_oemCodePage) &&
              checkAndAdopt(walked, true, log);
    if (!ok) clearArchive();
    m_openedPath.clear();
    snapshotDecryptParams();
    return ok;
}

bool ClsZip2::OpenFromWeb(XString& url)
{
    CallFrame frame(*this, "OpenFromWeb");
    return frame.run(false, [&] {
        snapshotDecryptParams();
        if (m_proxy.getSize() > 0) {
            StringBuffer host(m_proxy.getString());
            int port = 80;
            // For "cache:3128" the rest from the colon is 5 characters long, and cutting 5 leaves
            // "cache" with port 3128. A port that is not a number, or lies outside 1 to 65535,
            // keeps 80.
            if (const char* colon = std::strchr(m_proxy.getString(), ':')) {
                host.shorten(u32(std::strlen(colon)));
                const int n = std::atoi(colon + 1);
                if (n > 0 && n <= 65535) port = n;
            }
            m_log.logData("ProxyHost", host.getString());
            m_log.logDataLong("ProxyPort", port);
        }
        m_log.logData("url", url.getUtf8());
        m_log.logError("Opening an archive from the web needs the HTTP client, which this build "
                       "does not have yet.");
        return false;
    });
}

// ---- Open-time checks

bool ClsZip2::checkAndAdopt(OwnedPtrArray<ZipWalkEntry>& walked, bool fromMemory, LogBase& log)
{
    // One member stands for the whole archive, and one with an encryption kind is preferred
    // wherever it is: after a directory and a plain file, an encrypted member at index 2 is taken.
    // The later searches run only while nothing was found.
    const ZipWalkEntry* reference = nullptr;
    for (int i = 0; i < walked.getSize() && reference == nullptr; ++i) {
        const ZipWalkEntry* w = walked.elementAt(i);
        if (w->getEncryptionKind() != zipformat::kEncryptionNone) reference = w;
    }
    // Else the first member that holds data: a leading directory entry is never encrypted, and
    // taking it would skip the check and leave PasswordProtect off for an archive whose files are
    // all encrypted (writing it again would then drop their encryption).
    for (int i = 0; i < walked.getSize() && reference == nullptr; ++i)
        if (!walked.elementAt(i)->isDirectory()) reference = walked.elementAt(i);
    // Reached when no member has a kind and none is a file. The test below covers a null result.
    if (reference == nullptr) reference = walked.elementAt(0);
    if (reference != nullptr) {
        const u32 kind = reference->getEncryptionKind();
        // Stored even when it is none, so the kind of an earlier archive does not carry over; the
        // key length then stays as it was. This must come before checkCommentVerifier, which reads
        // the key length.
        m_output.encryption = kind;
        if (kind != zipformat::kEncryptionNone)
            m_output.encryptKeyLength = reference->getKeyLength();
        if (usesTraditional(*reference)) {
            if (!reference->checkPassword(m_output.password.getString())) {
                log.logError(fromMemory ? "Password is incorrect. (1B)"
                                        : "Password is incorrect. (1A)");
                return false;
            }
            m_output.passwordProtect = 1;
        }
    }
    // The verifier is checked whenever the comment carries one, also in an archive without
    // members: such an archive must not open under a wrong password either.
    if (!checkCommentVerifier(fromMemory, log)) return false;
    // Comes last, so a refused password has put no entry in the list or the registry.
    return adoptEntries(walked, log);
}

// Tells four cases apart. A comment that does not start with a known marker, or has no '[', has no
// verifier. Once there is a '[', a missing ']', undecodable Base64 or an empty result is
// malformed. The rest either matches the password or does not.
int ClsZip2::checkCommentPassword(const StringBuffer& comment, const char* password, u32 keyLength)
{
    const bool marked = comment.beginsWith(kEncryptionNotice) || comment.beginsWith(kCommentMarker);
    const char* open = marked ? std::strchr(comment.getString(), '[') : nullptr;
    if (open == nullptr) return kVerifierAbsent;
    const char* close = std::strchr(open + 1, ']');
    if (close == nullptr) return kVerifierMalformed;
    DataBuffer sealed;
    ContentCoding coding;
    // The length leaves out both brackets: with '[' at offset 10 and ']' at 15, 15 - 10 - 1 gives
    // 4 characters, which decode to at most 3 bytes.
    if (!coding.decodeBase64ToDataBuffer(open + 1, u32(close - open - 1), sealed) ||
        sealed.getSize() == 0)
        return kVerifierMalformed;
    const int lengths[] = {kVerifierKeyLengths[0], kVerifierKeyLengths[1], kVerifierKeyLengths[2],
                           int(keyLength)};
    // The comment text read here gives no key length, so each candidate is tried until one yields
    // the known text. An archive length equal to one of the fixed three is tried twice, which
    // costs time but cannot change the result.
    for (int bits : lengths) {
        DataBuffer plain;
        // Decryption may succeed under a wrong key and give other bytes, so the text itself
        // decides. The size is tested first, which keeps the comparison within plain.
        if (EasyCrypt::decryptBytes(EasyCrypt::ALGORITHM_BLOWFISH, bits, password ? password : "",
                                    sealed.getData2(), sealed.getSize(), plain) &&
            plain.getSize() == std::strlen(kVerifierText) &&
            constantTimeEquals(plain.getData2(), kVerifierText, plain.getSize()))
            return kVerifierMatches;
    }
    return kVerifierWrongPassword;
}

// A comment without a verifier passes just as a matching one does; only a malformed one or a wrong
// password stops the open.
bool ClsZip2::checkCommentVerifier(bool fromMemory, LogBase& log) const
{
    switch (
        checkCommentPassword(m_comment, m_output.password.getString(), m_output.encryptKeyLength)) {
    case kVerifierMalformed:
        log.logError("Invalid Zip file comment.");
        return false;
    case kVerifierWrongPassword:
        log.logError(fromMemory ? "Invalid password (7)" : "Invalid password (6)");
        return false;
    default:
        return true;
    }
}

// Moves the records out of walked, which is empty afterwards, and makes one entry of each in
// archive order. A failure halfway leaves the earlier ones listed; openArchiveFile and
// openFromMemory clear them.
bool ClsZip2::adoptEntries(OwnedPtrArray<ZipWalkEntry>& walked, LogBase& log)
{
    if (m_system == nullptr) {
        log.logError("Internal error: Zip not contained.");
        return false;
    }
    std::vector<std::unique_ptr<ZipWalkEntry>> taken = takeAll(walked);
    m_entries.reserve(m_entries.size() + taken.size());
    for (std::unique_ptr<ZipWalkEntry>& w : taken) {
        if (!addEntry(ClsZipEntry2::newMappedEntry(this, std::move(w)), log)) return false;
    }
    return true;
}

std::vector<std::unique_ptr<ZipWalkEntry>> ClsZip2::takeAll(OwnedPtrArray<ZipWalkEntry>& walked)
{
    // Taken from the back, where each take costs constant time, and turned round.
    std::vector<std::unique_ptr<ZipWalkEntry>> taken;
    taken.reserve(size_t(walked.getSize()));
    while (!walked.isEmpty())
        taken.push_back(walked.pop());
    // Records a, b, c are popped as c, b, a, and this brings back the archive's order, which the
    // indexes and first-match lookups depend on.
    std::reverse(taken.begin(), taken.end());
    return taken;
}

// ---- Lookups

ClsZipEntry2* ClsZip2::FirstEntry()
{
    CallFrame frame(*this, "FirstEntry");
    // An empty archive gives null with no error logged.
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&] { return getEntryAt(0); });
}

ClsZipEntry2* ClsZip2::GetEntryByIndex(int index)
{
    CallFrame frame(*this, "GetEntryByIndex");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&]() -> ClsZipEntry2* {
        // With 5 entries the valid indexes are 0 to 4, so 5 is refused and max_index is logged as
        // 4.
        if (index >= 0 && index < get_NumEntries()) return getEntryAt(index);
        m_log.logDataLong("index", index);
        m_log.logDataLong("max_index", get_NumEntries() - 1);
        m_log.logError("Bad index");
        return nullptr;
    });
}

ClsZipEntry2* ClsZip2::GetEntryByName(XString& name)
{
    CallFrame frame(*this, "GetEntryByName");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&]() -> ClsZipEntry2* {
        if (name.isEmpty()) {
            m_log.logError("null parameter");
            return nullptr;
        }
        if (ClsZipEntry2* e = findEntryByName(name.getUtf8())) return e;
        // The log shows the name with its slashes turned, as it was compared.
        StringBuffer shown;
        slashed(name.getUtf8(), shown);
        m_log.logData("filename", shown.getString());
        m_log.logError("File not found in zip archive");
        return nullptr;
    });
}

ClsZipEntry2* ClsZip2::GetEntryByID(u32 entryId)
{
    CallFrame frame(*this, "GetEntryByID");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&]() -> ClsZipEntry2* {
        if (m_system == nullptr) return nullptr;
        // Through the registry's index, not a scan of the list: an entry of this archive is
        // listed exactly while a list holds it (addEntry counts it in, unlist and DeleteEntry
        // out), and ids are never reused.
        int slot = -1;
        ClsZipEntry2* e = m_system->findEntryById(entryId, slot);
        // The registry can know entries with other owners, and an entry that DeleteEntry took out
        // can still be found there with a count of zero; both are turned away.
        return e != nullptr && e->getOwner() == this && e->getRefCount() > 0 ? e : nullptr;
    });
}

ClsZipEntry2* ClsZip2::FirstMatchingEntry(XString& pattern)
{
    CallFrame frame(*this, "FirstMatchingEntry");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&]() -> ClsZipEntry2* {
        if (pattern.isEmpty()) {
            m_log.logError("null parameter");
            return nullptr;
        }
        StringBuffer wanted;
        slashed(pattern.getUtf8(), wanted);
        StringBuffer name;
        // List order decides between several matches. Names and pattern both have forward slashes
        // by now, so either kind of slash works in the pattern.
        for (ClsZipEntry2* e : m_entries) {
            e->getFileNameUtf8(name);
            name.replaceChar('\\', '/');
            if (wildcardMatch(name.getString(), wanted.getString(), false)) return e;
        }
        m_log.logData("pattern", wanted.getString());
        m_log.logError("Matching file not found in zip archive.");
        return nullptr;
    });
}

// Removes by id, not by pointer, and also returns true when the entry is not in the list. Unlike
// unlist it does not drop the entry from the registry; an entry without further references is only
// emptied.
bool ClsZip2::DeleteEntry(ClsZipEntry2* entry)
{
    CallFrame frame(*this, "DeleteEntry");
    return frame.run(false, [&] {
        if (entry == nullptr) return false;
        // Read before the loop, because entry may be the very object that is cleared inside it.
        const u32 id = entry->getEntryId();
        // Goes from the back because erase moves later elements down: after index 3 is removed,
        // the old index 4 sits at 3 and has already been looked at.
        for (size_t i = m_entries.size(); i-- > 0;) {
            ClsZipEntry2* e = m_entries[i];
            if (e->getEntryId() != id) continue;
            e->release();
            if (e->getRefCount() == 0) e->clear();
            m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
        }
        return true;
    });
}

// Applies to the entries listed now; the level is not stored, so this call does not affect ones
// added later.
void ClsZip2::SetCompressionLevel(int level)
{
    CallFrame frame(*this, "SetCompressionLevel");
    frame.run(false, [&] {
        for (ClsZipEntry2* e : m_entries)
            e->setCompressionLevel(level);
        return true;
    });
}

// ---- The directory as XML

namespace {

// The first child "dir" named part, made when there is none.
TreeNode* directoryChild(TreeNode* parent, const char* part)
{
    // Reusing a child is what joins paths: "a/x" and "a/y" end up under one "dir" a. The scan is
    // linear, so many directories under one parent make each further one slower to place.
    for (int i = 0; i < parent->getNumChildren(); ++i) {
        TreeNode* c = parent->getChild(i);
        if (std::strcmp(c->getTag(), "dir") == 0 && c->hasAttributeWithValue("name", part))
            return c;
    }
    TreeNode* dir = TreeNode::createChild(parent, "dir");
    dir->addAttribute("name", part);
    return dir;
}

} // namespace

// Turns the flat list of names into a tree. A directory is made when a path first needs it, so it
// appears even if the archive has no entry for it. out is emptied first and filled only on
// success.
bool ClsZip2::GetDirectoryAsXML(XString& out)
{
    CallFrame frame(*this, "GetDirectoryAsXML");
    return frame.run(false, [&] {
        out.clear();
        std::unique_ptr<TreeNode> root(TreeNode::createRoot("zip_contents"));
        StringBuffer name;
        for (ClsZipEntry2* e : m_entries) {
            e->getFileNameUtf8(name);
            name.replaceChar('\\', '/');
            // Without this, "a/b/" would end in an empty last part and give a nameless directory
            // below b.
            if (name.lastChar() == '/') name.shorten(1);
            const bool directory = e->isDirectory();
            TreeNode* level = root.get();
            // part points into name's own text, so name must not change until the last part has
            // been used.
            const char* part = name.getString();
            for (;;) {
                const char* slash = std::strchr(part, '/');
                if (slash == nullptr) break;
                const std::string piece(part, size_t(slash - part));
                // For "a/b/c.txt" the loop goes down through a and b and stops with part at
                // "c.txt", which has no slash left.
                level = directoryChild(level, piece.c_str());
                part = slash + 1;
            }
            // A directory goes through the lookup, as an earlier path may have made it already; a
            // file always gets a new node, so repeated names are all shown.
            if (directory)
                directoryChild(level, part);
            else
                TreeNode::createChildWithContent(level, "file", part);
        }
        StringBuffer xml;
        if (!root->serialize(xml, 0)) {
            m_log.logError("Failed to serialize the directory");
            return false;
        }
        out.setFromUtf8(xml.getString());
        return true;
    });
}

// Answers for the file at path without needing a password. False also covers an empty path and a
// file that cannot be opened or walked, so only the log tells those from an unprotected archive.
bool ClsZip2::IsPasswordProtected(XString& path)
{
    CallFrame frame(*this, "IsPasswordProtected");
    return frame.run(false, [&] {
        if (path.isEmpty()) {
            m_log.logError("null parameter");
            return false;
        }
        {
            ScopedFileHandle probe(FileSys::openFileForRead(path.getUtf8(), &m_log));
            if (!probe.isOpen()) return false;
        }
        // The walk fills local objects, so the archive now open in this object keeps its entries,
        // comment and end record.
        OwnedPtrArray<ZipWalkEntry> walked;
        StringBuffer comment;
        ZipEndRecord end;
        ZipWalk walk;
        if (!walk.walkFile(path.getUtf8(), m_log, walked, comment, end, m_oemCodePage))
            return false;
        // A leading directory entry carries no data to encrypt: any encrypted member decides.
        for (int i = 0; i < walked.getSize(); ++i)
            if (isEncrypted(*walked.elementAt(i))) return true;
        return false;
    });
}

} // namespace varnock
