// The records, the block-list file and the text files.
//
// Reading keeps one rule: a record is taken only when it lies wholly inside the decoded bytes, its
// name holds no NUL and ends in one, and its hash is the hash of its name. A file that cannot be
// decrypted under the file password, does not decompress, or holds a record that breaks the rule
// or no end mark is refused as a whole with the reason logged; the list is then empty.

#include <varnock/email/BlackList2.h>

#include <varnock/crypto/ClsAesInterop.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/VarnockBzip2.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace varnock {

namespace {

constexpr u32 kMaxImageSize = 0xFFFFFF00u;

void putU32(DataBuffer& out, u32 v)
{
    const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                     static_cast<u8>(v >> 24)};
    out.append(b, 4);
}

u32 getU32(const u8* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

} // namespace

// ---- Records

bool BlackList2::writeRecords(const std::vector<Record>& records, DataBuffer& image)
{
    u64 total = 4;
    for (const Record& r : records)
        total += u64(kRecordNamePos) + r.length + 1;
    if (total > kMaxImageSize) return false;
    image.clear();
    if (!image.ensureCapacity(static_cast<u32>(total))) return false;
    for (const Record& r : records) {
        putU32(image, r.hash);
        putU32(image, r.length);
        image.append(r.name, r.length);
        image.appendChar('\0');
    }
    putU32(image, kEndMark);
    return image.getSize() == total;
}

bool BlackList2::buildFromImage(LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    m_hashes.clear();
    m_names.clear();
    indexHashes();
    const u8* data = m_image.getData2();
    const u32 size = m_image.getSize();
    std::vector<Record> records;
    int skipped = 0;
    bool sorted = true;
    u32 pos = 0;
    for (;;) {
        if (size - pos < 4) {
            l.logError("The block list is damaged: its records end without the end mark.");
            return false;
        }
        const u32 hash = getU32(data + pos + kRecordHashPos);
        if (hash == kEndMark) break;
        if (size - pos < kRecordNamePos) {
            l.logError("The block list is damaged: a record is cut short.");
            return false;
        }
        const u32 length = getU32(data + pos + kRecordLengthPos);
        const u32 nameAt = pos + kRecordNamePos;
        const char* name = reinterpret_cast<const char*>(data + nameAt);
        if (length >= size - nameAt || name[length] != '\0' || memchr(name, '\0', length)) {
            l.logError("The block list is damaged: a name runs past its record.");
            return false;
        }
        if (hash != hashBytes(name, length)) {
            l.logError("The block list is damaged: a record's hash does not match its name.");
            return false;
        }
        pos = nameAt + length + 1;
        if (!isListableName(name, length)) {
            ++skipped;
            continue;
        }
        if (!records.empty() && hash < records.back().hash) sorted = false;
        records.push_back({hash, name, length});
    }
    if (!sorted)
        std::stable_sort(records.begin(), records.end(),
                         [](const Record& a, const Record& b) { return a.hash < b.hash; });
    for (const Record& r : records) {
        m_hashes.append(static_cast<int>(r.hash));
        m_names.appendPtr(const_cast<char*>(r.name));
    }
    indexHashes();
    if (skipped) l.logDataLong("namesNotListable", skipped);
    return true;
}

// ---- The block-list file

bool BlackList2::sealRecords(const DataBuffer& records, DataBuffer& file, LogBase& log) const
{
    DataBuffer packed;
    VarnockBzip2::compress(records, packed);
    ClsAesInterop aes;
    if (aes.setPassword(m_filePassword.getString()) && aes.encrypt(packed, file)) return true;
    aes.relayErrors(log);
    log.logError("Failed to encrypt the block list.");
    return false;
}

bool BlackList2::unsealFile(const DataBuffer& file, DataBuffer& records, LogBase& log) const
{
    ClsAesInterop aes;
    DataBuffer packed;
    if (!aes.setPassword(m_filePassword.getString()) || !aes.decryptVerified(file, packed)) {
        aes.relayErrors(log);
        log.logError("The file cannot be decrypted with the block-list password: it is not a "
                     "block-list file, is damaged, or was written with another password.");
        return false;
    }
    if (!VarnockBzip2::uncompress(packed, records)) {
        log.logError("The block-list file is damaged: its records do not decompress.");
        return false;
    }
    return true;
}

bool BlackList2::saveFile(const char* utf8Path, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    std::vector<Record> records;
    mergedRecords(records);
    DataBuffer image, file;
    if (!writeRecords(records, image)) {
        l.logError("The block list is too large to be saved.");
        return false;
    }
    if (!sealRecords(image, file, l)) return false;
    return FileSys::writeEntireFileUtf8(utf8Path, file.getData2(), file.getSize(), &l);
}

bool BlackList2::loadFile(const char* utf8Path, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    clearList();
    DataBuffer file;
    if (!file.loadFileUtf8(utf8Path, &l)) return false;
    return loadFileBytes(file, &l);
}

bool BlackList2::loadFileBytes(const DataBuffer& file, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    clearList();
    if (file.getSize() == 0) {
        l.logError("The file is empty: it is not a block-list file.");
        return false;
    }
    DataBuffer records;
    if (!unsealFile(file, records, l)) return false;
    m_image.takeBuffer(records);
    if (buildFromImage(&l)) return true;
    clearList();
    return false;
}

// ---- Text files

bool BlackList2::exportTextFile(const char* utf8Path, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    DataBuffer text;
    for (int i = 0; i < m_names.getSize(); ++i) {
        const char* name = static_cast<const char*>(m_names.elementAt(i));
        if (!text.append(name, static_cast<u32>(strlen(name))) || !text.append("\r\n", 2)) {
            l.logError("The block list is too large to be exported.");
            return false;
        }
    }
    return FileSys::writeEntireFileUtf8(utf8Path, text.getData2(), text.getSize(), &l);
}

bool BlackList2::convertTextFile(const char* textPath, const char* outPath, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    DataBuffer text;
    if (!text.loadFileUtf8(textPath, &l)) return false;
    clearPending();
    // The list is consulted, so a domain both listed and in the text is written once.
    readPending(reinterpret_cast<const char*>(text.getData2()), text.getSize(), true);
    std::vector<Record> records;
    mergedRecords(records);
    DataBuffer image, file;
    const bool written = writeRecords(records, image);
    clearPending();
    if (!written) {
        l.logError("The block list is too large to be saved.");
        return false;
    }
    if (!sealRecords(image, file, l)) return false;
    return FileSys::writeEntireFileUtf8(outPath, file.getData2(), file.getSize(), &l);
}

} // namespace varnock
