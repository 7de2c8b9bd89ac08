#include <varnock/zip/ZipWalk.h>

#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/codecs/InflateState2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnock {

using namespace zipformat;

namespace {

// Bytes fetched at once when records are read one after the other.
constexpr u32 kChunk = 64 * 1024;
// Bytes fetched for a local header read on its own: the header, and most names and extras.
constexpr u32 kLocalPrefetch = 1024;
constexpr u32 kZip64LocatorSize = 20;
constexpr u32 kZip64EndRecordMinSize = 56;
constexpr u32 kZip64EndRecordHeader = 12;
// Fields of the Zip64 end record.
constexpr u32 kZip64ThisDiskPos = 16;
constexpr u32 kZip64DirectoryDiskPos = 20;
constexpr u32 kZip64EntriesOnDiskPos = 24;
constexpr u32 kZip64TotalEntriesPos = 32;
constexpr u32 kZip64DirectorySizePos = 40;
constexpr u32 kZip64DirectoryOffsetPos = 48;

// Every read of the walk goes through here: a range is checked against the data's size before it
// is asked for, and consecutive small reads are served from one fetched chunk. A pointer it hands
// out is valid until its next call.
class ArchiveReader {
public:
    ArchiveReader(MemoryData& data, u32 size) : m_data(data), m_size(size) {}

    u32 size() const { return m_size; }
    bool contains(u64 offset, u64 n) const { return offset <= m_size && n <= m_size - offset; }

    // n bytes at offset, or null when they are not all inside the data. prefetch: how much to
    // fetch at once when the bytes are not in the current chunk.
    const u8* get(u32 offset, u32 n, u32 prefetch = kChunk)
    {
        if (!contains(offset, n)) return nullptr;
        if (n == 0) return reinterpret_cast<const u8*>("");
        if (m_chunk != nullptr && offset >= m_chunkStart && n <= m_chunkLength &&
            offset - m_chunkStart <= m_chunkLength - n)
            return m_chunk + (offset - m_chunkStart);
        m_chunk = nullptr;
        if (n <= prefetch) {
            u32 got = 0;
            const u8* p = m_data.getMemDataUpTo(offset, prefetch, &got);
            if (p == nullptr || got < n) return nullptr;
            m_chunk = p;
            m_chunkStart = offset;
            m_chunkLength = got;
            return p;
        }
        return m_data.getMemData(offset, n);
    }

    bool readU32(u32 offset, u32* value)
    {
        const u8* p = get(offset, 4);
        if (p == nullptr) return false;
        *value = readLe32(p);
        return true;
    }

    // Appends n bytes at offset to out; false when they are not all there.
    // Appends exactly: the copies are the extra fields every listed member keeps, so the
    // buffer's usual first growth of 20,000 bytes would be paid once per member.
    bool copy(u32 offset, u32 n, DataBuffer& out)
    {
        const u8* p = get(offset, n);
        return p != nullptr && out.appendExact(p, n);
    }

    // The first offset from *position on where one of the signatures stands (a list of up to
    // four); false when none does before the end.
    bool find(u32* position, const u32* signatures, int count)
    {
        u32 pos = *position;
        while (contains(pos, 4)) {
            // What the current chunk still holds from pos on is scanned before anything is
            // fetched, so a scan restarted inside the chunk reads nothing again.
            u32 want = m_size - pos < kChunk ? m_size - pos : kChunk;
            if (m_chunk != nullptr && pos >= m_chunkStart &&
                pos - m_chunkStart + 4 <= m_chunkLength)
                want = m_chunkLength - (pos - m_chunkStart);
            const u8* p = get(pos, want);
            if (p == nullptr) return false;
            for (u32 i = 0; i + 4 <= want; ++i) {
                if (p[i] != 'P' || p[i + 1] != 'K') continue;
                const u32 v = readLe32(p + i);
                for (int s = 0; s < count; ++s) {
                    if (v == signatures[s]) {
                        *position = pos + i;
                        return true;
                    }
                }
            }
            if (want < 4 || pos + want >= m_size) return false;
            // The last three bytes start the next chunk, so a signature across the edge is seen.
            pos += want - 3;
        }
        return false;
    }

private:
    MemoryData& m_data;
    u32 m_size;
    const u8* m_chunk = nullptr;
    u32 m_chunkStart = 0;
    u32 m_chunkLength = 0;
};

void logFailure(LogBase& log, const char* text, u32 position)
{
    log.logError(text);
    log.logDataLong("filePosition", s32(position));
}

// Replaces the 0xFFFFFFFF fields of a record with the values of its Zip64 extra field (which
// holds, in this order, only the fields that are 0xFFFFFFFF). False with *problem set when a value
// is missing or does not fit 32 bits.
bool applyZip64(const DataBuffer* extra, u32* uncompressed, u32* compressed, u32* offset,
                const char** problem)
{
    u32* fields[3] = {uncompressed, compressed, offset};
    bool any = false;
    for (u32* f : fields)
        any = any || (f != nullptr && *f == kMax32);
    if (!any) return true;
    const u8* data = nullptr;
    u16 size = 0;
    if (extra == nullptr ||
        !findExtraBlock(extra->getData2(), extra->getSize(), kExtraZip64, &data, &size)) {
        // A local header of a streaming writer may hold 0xFFFFFFFF without the values; the
        // caller decides whether it needs them.
        *problem = "The member's sizes are in a Zip64 field that it does not carry";
        return false;
    }
    u32 pos = 0;
    for (u32* f : fields) {
        if (f == nullptr || *f != kMax32) continue;
        if (size - pos < 8) {
            *problem = "The member's Zip64 field is too short for its sizes";
            return false;
        }
        const u64 v = readLe64(data + pos);
        pos += 8;
        if (v > kMax32) {
            *problem = "The member needs Zip64 (a size or offset of 4 GiB or more), which is not "
                       "supported";
            return false;
        }
        *f = u32(v);
    }
    return true;
}

} // namespace

// ---- The walk

class ZipWalk::Walker {
public:
    Walker(ArchiveReader& reader, LogBase& log, OwnedPtrArray<ZipWalkEntry>& entries,
           StringBuffer& comment, ZipEndRecord& endRecord, int oemCodePage)
        : r(reader), log(log), entries(entries), comment(comment), endRecord(endRecord),
          oemCodePage(oemCodePage)
    {
    }

    bool run();

private:
    enum class Located { Found, NotFound, Refused };
    struct Directory {
        u32 endRecordOffset = 0;
        u32 start = 0;
        u32 end = 0;
        u32 delta = 0;
        u64 totalEntries = 0;
        ZipEndRecord record;
    };

    // Road 1.
    Located locateDirectory(Directory& dir);
    Located checkEndRecord(const ZipEndRecord& e, u32 position, Directory& dir);
    u32 directoryEndBefore(u32 endRecordOffset);
    bool readDirectory(const Directory& dir);
    void placeMember(ZipWalkEntry& e, const Directory& dir);
    void findOverlaps();

    // The offset of the first local header signature (the data's size when there is none),
    // searched once however many end records are tried.
    u32 firstLocalHeader();

    // Road 2.
    bool walkLocalHeaders();
    bool readLocalEntry(u32 position, u32* next);
    bool endStreamedMember(ZipWalkEntry& e, u32* next);
    bool endByInflating(ZipWalkEntry& e, u32* next);
    bool endByDescriptor(ZipWalkEntry& e, u32* next);
    bool readCentralRecord(u32 position, u32* next, u32* hint);
    int matchName(const std::string& raw, u32 hint) const;

    // Both roads.
    bool readDescriptorAt(u32 position, u32 limit, u32 compressedSize, bool signature, bool wide,
                          ZipDataDescriptor* out);
    void classifyEncryption(ZipWalkEntry& e);
    void readEndRecordAt(u32 position);

    ArchiveReader& r;
    LogBase& log;
    OwnedPtrArray<ZipWalkEntry>& entries;
    StringBuffer& comment;
    ZipEndRecord& endRecord;
    int oemCodePage;
    // Entries the caller's list held before the walk: they are not the walk's to touch.
    int base = 0;
    // Raw local names of road 2, by entry index, for matching central names.
    std::vector<std::string> localNames;
    // The indices of each local name, so that matching a central name costs no scan.
    std::unordered_map<std::string, std::vector<int>> localIndex;
    // Input the walk may still inflate to find where streamed members end: a few times the
    // archive, so that members whose streams overlap cannot make the walk quadratic.
    u64 inflateBudget = 0;
    bool firstLocalKnown = false;
    u32 firstLocal = 0;
};

bool ZipWalk::Walker::run()
{
    base = entries.getSize();
    Directory dir;
    switch (locateDirectory(dir)) {
    case Located::Refused:
        return false;
    case Located::Found:
        if (readDirectory(dir)) return true;
        while (entries.getSize() > base)
            entries.deleteAt(entries.getSize() - 1);
        log.logInfo("The central directory cannot be read; reading the local headers instead");
        break;
    case Located::NotFound:
        log.logInfo("No consistent central directory found; reading the local headers");
        break;
    }
    endRecord = ZipEndRecord();
    return walkLocalHeaders();
}

// ---- Road 1: the central directory

ZipWalk::Walker::Located ZipWalk::Walker::locateDirectory(Directory& dir)
{
    if (r.size() < ZipEndRecord::kSize) return Located::NotFound;
    const u32 last = r.size() - ZipEndRecord::kSize;
    const u32 first = last > kMaxFieldLength ? last - kMaxFieldLength : 0;
    // The tail is copied: reads made while a candidate is checked replace the reader's chunk.
    DataBuffer tail;
    if (!r.copy(first, r.size() - first, tail)) return Located::NotFound;
    const u8* t = tail.getData2();
    for (u32 i = last - first + 1; i-- > 0;) {
        if (readLe32(t + i) != kEndRecordSignature) continue;
        ZipEndRecord e;
        e.read(t + i);
        const u32 position = first + i;
        if (u64(position) + ZipEndRecord::kSize + e.commentLength > r.size()) continue;
        const Located found = checkEndRecord(e, position, dir);
        if (found != Located::NotFound) return found;
    }
    return Located::NotFound;
}

// Where the central directory must end: at the end record, or at a Zip64 end record that a
// locator right in front of the end record points to.
u32 ZipWalk::Walker::directoryEndBefore(u32 endRecordOffset)
{
    u32 sig = 0;
    if (endRecordOffset < kZip64LocatorSize + kZip64EndRecordMinSize) return endRecordOffset;
    const u32 locator = endRecordOffset - kZip64LocatorSize;
    if (!r.readU32(locator, &sig) || sig != kZip64LocatorSignature) return endRecordOffset;
    const u8* p = r.get(locator + 8, 8);
    const u64 stated = p != nullptr ? readLe64(p) : 0;
    const u64 candidates[2] = {u64(locator) - kZip64EndRecordMinSize, stated};
    for (u64 c : candidates) {
        if (c >= locator) continue;
        const u8* z = r.get(u32(c), kZip64EndRecordHeader);
        if (z != nullptr && readLe32(z) == kZip64EndRecordSignature &&
            readLe64(z + 4) + kZip64EndRecordHeader == locator - c)
            return u32(c);
    }
    return endRecordOffset;
}

ZipWalk::Walker::Located ZipWalk::Walker::checkEndRecord(const ZipEndRecord& e, u32 position,
                                                         Directory& dir)
{
    const u32 end = directoryEndBefore(position);
    u64 thisDisk = e.thisDisk, directoryDisk = e.directoryDisk;
    u64 entriesOnDisk = e.entriesOnDisk, total = e.totalEntries;
    u64 size = e.directorySize, offset = e.directoryOffset;
    // A field that holds its largest value defers to the Zip64 end record, when there is one: an
    // archive of more than 65,535 members has one although every size and offset fits 32 bits.
    if (e.needsZip64() && end != position) {
        const u8* z = r.get(end, kZip64EndRecordMinSize);
        if (z == nullptr) return Located::NotFound;
        if (e.thisDisk == kMax16) thisDisk = readLe32(z + kZip64ThisDiskPos);
        if (e.directoryDisk == kMax16) directoryDisk = readLe32(z + kZip64DirectoryDiskPos);
        if (e.entriesOnDisk == kMax16) entriesOnDisk = readLe64(z + kZip64EntriesOnDiskPos);
        if (e.totalEntries == kMax16) total = readLe64(z + kZip64TotalEntriesPos);
        if (e.directorySize == kMax32) size = readLe64(z + kZip64DirectorySizePos);
        if (e.directoryOffset == kMax32) offset = readLe64(z + kZip64DirectoryOffsetPos);
        if (size > kMax32 || offset > kMax32) {
            log.logError("Zip64 sizes and offsets of 4 GiB or more are not supported");
            return Located::Refused;
        }
    }
    if (thisDisk != 0 || directoryDisk != 0 || entriesOnDisk != total) {
        log.logError("Archives that span several disks are not supported");
        log.logDataLong("thisDisk", s32(thisDisk & 0x7FFFFFFF));
        return Located::Refused;
    }
    const u64 statedEnd = offset + size;
    if (statedEnd > end) return Located::NotFound;
    dir.endRecordOffset = position;
    dir.record = e;
    dir.totalEntries = total;
    dir.end = end;
    // An empty directory: nothing to place, and no prefix can be told. Local entries in front of
    // it mean the end record is not this archive's.
    if (size == 0) {
        if (total != 0 || firstLocalHeader() < position) return Located::NotFound;
        dir.start = end;
        dir.delta = 0;
        return Located::Found;
    }
    // The prefix in front of the archive moves every offset; an archive written in place has
    // none. When the moved start holds no central record, the stated one is tried as well.
    const u32 delta = u32(end - statedEnd);
    const u32 starts[2] = {u32(offset + delta), u32(offset)};
    for (int i = 0; i < 2; ++i) {
        u32 sig = 0;
        if (!r.readU32(starts[i], &sig) || sig != kCentralHeaderSignature) continue;
        dir.start = starts[i];
        dir.delta = i == 0 ? delta : 0;
        dir.end = u32(dir.start + size);
        return Located::Found;
    }
    return Located::NotFound;
}

u32 ZipWalk::Walker::firstLocalHeader()
{
    if (!firstLocalKnown) {
        const u32 localOnly[1] = {kLocalHeaderSignature};
        firstLocal = 0;
        if (!r.find(&firstLocal, localOnly, 1)) firstLocal = r.size();
        firstLocalKnown = true;
    }
    return firstLocal;
}

bool ZipWalk::Walker::readDirectory(const Directory& dir)
{
    u32 pos = dir.start;
    while (pos < dir.end) {
        const u8* p = r.get(pos, ZipCentralRecord::kSize);
        if (p == nullptr || dir.end - pos < ZipCentralRecord::kSize ||
            readLe32(p) != kCentralHeaderSignature)
            return false;
        auto e = std::make_unique<ZipWalkEntry>();
        e->centralRecord.read(p);
        e->centralRecordOffset = pos;
        const ZipCentralRecord& c = e->centralRecord;
        if (c.totalSize() > dir.end - pos) return false;
        if (c.nameLength == 0) {
            logFailure(log, "No filename for directory entry.", pos);
            return false;
        }
        const u32 namePos = pos + ZipCentralRecord::kSize;
        const u8* rawName = r.get(namePos, c.nameLength);
        if (rawName == nullptr) return false;
        decodeName(rawName, c.nameLength, c.flags, c.host() == kHostUnix, oemCodePage, e->name);
        e->name.shrinkToFit();
        if (c.extraLength > 0) {
            e->centralExtra = std::make_unique<DataBuffer>();
            if (!r.copy(namePos + c.nameLength, c.extraLength, *e->centralExtra)) return false;
        }
        if (c.commentLength > 0) {
            const u8* text = r.get(namePos + c.nameLength + c.extraLength, c.commentLength);
            if (text == nullptr) return false;
            e->comment = std::make_unique<StringBuffer>(reinterpret_cast<const char*>(text),
                                                        c.commentLength);
        }
        pos += c.totalSize();
        if (!entries.append(std::move(e))) return false;
    }
    const int found = entries.getSize() - base;
    if (u64(found) != dir.totalEntries) {
        log.logInfo("The end record's entry count differs from the central directory");
        log.logDataLong("endRecordCount", s32(dir.totalEntries & 0x7FFFFFFF));
        log.logDataLong("centralRecords", found);
    }
    // An end record whose directory offset is wrong looks like one behind a prefix; the first
    // member's local header tells whether the member offsets need the move too.
    Directory placed = dir;
    if (dir.delta != 0 && entries.getSize() > base) {
        const u32 offset = entries.elementAt(base)->centralRecord.localHeaderOffset;
        u32 moved = 0, unmoved = 0;
        const bool movedHolds = u64(offset) + dir.delta < dir.start &&
                                r.readU32(offset + dir.delta, &moved) &&
                                moved == kLocalHeaderSignature;
        if (!movedHolds && r.readU32(offset, &unmoved) && unmoved == kLocalHeaderSignature)
            placed.delta = 0;
    }
    // The local headers are read in a second pass, so the directory's reads stay sequential.
    for (int i = base; i < entries.getSize(); ++i)
        placeMember(*entries.elementAt(i), placed);
    findOverlaps();
    readEndRecordAt(dir.endRecordOffset);
    return true;
}

void ZipWalk::Walker::placeMember(ZipWalkEntry& e, const Directory& dir)
{
    const ZipCentralRecord& c = e.centralRecord;
    u32 uncompressed = c.uncompressedSize;
    u32 compressed = c.compressedSize;
    u32 offset = c.localHeaderOffset;
    e.m_crc32 = c.crc32;
    const char* problem = nullptr;
    if (!applyZip64(e.centralExtra.get(), &uncompressed, &compressed, &offset, &problem)) {
        e.setProblem(problem);
        return;
    }
    e.m_compressedSize = compressed;
    e.m_uncompressedSize = uncompressed;
    const u64 local = u64(offset) + dir.delta;
    if (local + ZipLocalHeader::kSize > dir.start) {
        e.setProblem("The member's local header lies outside the archive");
        return;
    }
    const u8* p = r.get(u32(local), ZipLocalHeader::kSize, kLocalPrefetch);
    if (p == nullptr || readLe32(p) != kLocalHeaderSignature) {
        e.setProblem("No local header where the central directory places the member");
        return;
    }
    e.localHeader.read(p);
    e.localHeaderOffset = u32(local);
    const ZipLocalHeader& h = e.localHeader;
    const u64 data = local + ZipLocalHeader::kSize + h.nameLength + h.extraLength;
    if (data > dir.start) {
        e.setProblem("The member's local header runs into the central directory");
        return;
    }
    e.m_dataOffset = u32(data);
    if (h.extraLength > 0) {
        e.localExtra = std::make_unique<DataBuffer>();
        if (!r.copy(u32(data) - h.extraLength, h.extraLength, *e.localExtra)) {
            e.setProblem("The member's local extra field cannot be read");
            return;
        }
    }
    classifyEncryption(e);
    if (data + compressed > dir.start) {
        e.setProblem(data + compressed > r.size()
                         ? "The member's data runs past the end of the file"
                         : "The member's data runs into the central directory");
        return;
    }
    if (e.hasDataDescriptor()) {
        // The descriptor's form is told by the sizes it must repeat; a member without one that
        // matches still has its sizes from the central record.
        auto d = std::make_unique<ZipDataDescriptor>();
        const u32 at = u32(data + compressed);
        for (int form = 0; form < 4; ++form) {
            if (readDescriptorAt(at, dir.start, compressed, form < 2, form % 2 == 1, d.get()) &&
                d->uncompressedSize == uncompressed) {
                e.dataDescriptor = std::move(d);
                break;
            }
        }
    }
    if (e.isTraditionallyEncrypted() && compressed >= PwdProtect::kHeaderSize) {
        const u8* header = r.get(u32(data), PwdProtect::kHeaderSize, kLocalPrefetch);
        if (header != nullptr) {
            std::memcpy(e.m_encryptionHeader, header, PwdProtect::kHeaderSize);
            e.m_hasEncryptionHeader = true;
        }
    }
}

// Two members whose stored ranges overlap would hand out the same bytes twice (a way to make a
// small archive expand without bound); the later one is refused.
void ZipWalk::Walker::findOverlaps()
{
    struct Range {
        u32 start;
        u64 end;
        ZipWalkEntry* entry;
    };
    std::vector<Range> ranges;
    for (int i = base; i < entries.getSize(); ++i) {
        ZipWalkEntry* e = entries.elementAt(i);
        if (!e->isDataUsable()) continue;
        const u64 end = u64(e->getDataOffset()) + e->getCompressedSize() +
                        (e->dataDescriptor ? e->dataDescriptor->length : 0);
        ranges.push_back({e->localHeaderOffset, end, e});
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.start < b.start; });
    // Neither of two overlapping members can be trusted: which of them lies cannot be told.
    const char* overlap = "The member overlaps the data of another member";
    u64 reached = 0;
    ZipWalkEntry* furthest = nullptr;
    for (const Range& range : ranges) {
        if (furthest != nullptr && range.start < reached) {
            range.entry->setProblem(overlap);
            furthest->setProblem(overlap);
        }
        if (range.end > reached) {
            reached = range.end;
            furthest = range.entry;
        }
    }
}

// ---- Road 2: the local headers

bool ZipWalk::Walker::walkLocalHeaders()
{
    inflateBudget = 4 * u64(r.size()) + (1u << 20);
    // Any prefix: the first record signature from offset 0 on starts the archive.
    const u32 starts[3] = {kLocalHeaderSignature, kCentralHeaderSignature, kEndRecordSignature};
    u32 pos = 0;
    if (!r.find(&pos, starts, 3)) {
        log.logError("Zip file is corrupt");
        return false;
    }
    for (;;) {
        u32 sig = 0;
        if (!r.readU32(pos, &sig)) {
            logFailure(log, "Failed to read Zip (10)", pos);
            return false;
        }
        if (sig == kLocalHeaderSignature) {
            u32 next = 0;
            if (!readLocalEntry(pos, &next)) return false;
            pos = next;
            continue;
        }
        if (sig == kCentralHeaderSignature || sig == kEndRecordSignature) break;
        // Bytes that begin no record: skipped to the next local or central header.
        const u32 records[2] = {kLocalHeaderSignature, kCentralHeaderSignature};
        if (!r.find(&pos, records, 2)) {
            log.logError("Zip file is corrupt");
            return false;
        }
    }
    u32 hint = 0;
    for (;;) {
        u32 sig = 0;
        if (!r.readU32(pos, &sig)) {
            logFailure(log, "Failed to read Zip (13)", pos);
            return false;
        }
        if (sig != kCentralHeaderSignature) break;
        u32 next = 0;
        if (!readCentralRecord(pos, &next, &hint)) return false;
        pos = next;
        ++hint;
    }
    if (!r.contains(pos, ZipEndRecord::kSize)) {
        logFailure(log, "Failed to get end-of-directory record.", pos);
        return false;
    }
    readEndRecordAt(pos);
    return true;
}

bool ZipWalk::Walker::readLocalEntry(u32 position, u32* next)
{
    auto e = std::make_unique<ZipWalkEntry>();
    e->localHeaderOffset = position;
    const u8* p = r.get(position, ZipLocalHeader::kSize);
    if (p == nullptr) {
        logFailure(log, "Failed to get file header", position);
        return false;
    }
    e->localHeader.read(p);
    const ZipLocalHeader& h = e->localHeader;
    const u32 namePos = position + ZipLocalHeader::kSize;
    const u8* rawName = r.get(namePos, h.nameLength);
    if (rawName == nullptr) {
        logFailure(log, "Failed to get filename after file header", position);
        return false;
    }
    std::string raw(reinterpret_cast<const char*>(rawName), h.nameLength);
    decodeName(rawName, h.nameLength, h.flags, false, oemCodePage, e->name);
    e->name.shrinkToFit();
    if (h.extraLength > 0) {
        e->localExtra = std::make_unique<DataBuffer>();
        if (!r.copy(namePos + h.nameLength, h.extraLength, *e->localExtra)) {
            logFailure(log, "Failed to get extra field after file header", position);
            return false;
        }
    }
    e->m_dataOffset = namePos + h.nameLength + h.extraLength;
    e->m_crc32 = h.crc32;
    e->m_compressedSize = h.compressedSize;
    e->m_uncompressedSize = h.uncompressedSize;
    classifyEncryption(*e);
    if (e->hasDataDescriptor()) {
        if (!endStreamedMember(*e, next)) {
            logFailure(log, "Failed to read Zip (10)", e->getDataOffset());
            return false;
        }
    } else {
        const char* problem = nullptr;
        u32 uncompressed = e->m_uncompressedSize;
        u32 compressed = e->m_compressedSize;
        if (!applyZip64(e->localExtra.get(), &uncompressed, &compressed, nullptr, &problem)) {
            logFailure(log, problem, position);
            return false;
        }
        e->m_uncompressedSize = uncompressed;
        e->m_compressedSize = compressed;
        const u64 end = u64(e->getDataOffset()) + compressed;
        if (end > r.size()) {
            logFailure(log, "Failed to read Zip (10)", position);
            return false;
        }
        *next = u32(end);
    }
    if (e->isTraditionallyEncrypted() && e->getCompressedSize() >= PwdProtect::kHeaderSize) {
        const u8* header = r.get(e->getDataOffset(), PwdProtect::kHeaderSize);
        if (header != nullptr) {
            std::memcpy(e->m_encryptionHeader, header, PwdProtect::kHeaderSize);
            e->m_hasEncryptionHeader = true;
        }
    }
    localIndex[raw].push_back(int(localNames.size()));
    localNames.push_back(std::move(raw));
    return entries.append(std::move(e));
}

// A member whose sizes follow its data: a plain deflate stream ends itself; anything else
// (stored, encrypted, another method) ends at a data descriptor that repeats the size in front
// of it.
bool ZipWalk::Walker::endStreamedMember(ZipWalkEntry& e, u32* next)
{
    const bool plainDeflate = e.getMethod() == kMethodDeflated && e.getEncryptionKind() == 0 &&
                              !e.isTraditionallyEncrypted();
    if (plainDeflate && endByInflating(e, next)) return true;
    return endByDescriptor(e, next);
}

bool ZipWalk::Walker::endByInflating(ZipWalkEntry& e, u32* next)
{
    const u32 start = e.getDataOffset();
    u32 pos = start;
    u32 crc = 0;
    u64 produced = 0;
    InflateState2 inflater;
    // Output is only counted; a stream that would not fit the format's sizes is not followed.
    inflater.setOutputLimit(u64(kMax32) + 1);
    const InflateReader read = [&](u8* buf, u32 max, u32& got) {
        got = 0;
        const u32 left = r.size() - pos;
        u32 want = left < max ? left : max;
        if (u64(want) > inflateBudget) want = u32(inflateBudget);
        inflateBudget -= want;
        if (want == 0) return true;
        const u8* p = r.get(pos, want, want);
        if (p == nullptr) return false;
        std::memcpy(buf, p, want);
        pos += want;
        got = want;
        return true;
    };
    const InflateWriter write = [&](const u8* data, u32 n) {
        crc = ZipCRC::updateCRC(crc, data, n);
        produced += n;
        return n;
    };
    if (!inflater.inflateStream(read, write) || produced > kMax32) return false;
    const u32 end = pos - inflater.unusedInput();
    const u32 compressed = end - start;
    auto d = std::make_unique<ZipDataDescriptor>();
    for (int form = 0; form < 4; ++form) {
        if (readDescriptorAt(end, r.size(), compressed, form < 2, form % 2 == 1, d.get()) &&
            d->uncompressedSize == produced && d->crc32 == crc)
            break;
        d->length = 0;
    }
    e.m_compressedSize = compressed;
    e.m_uncompressedSize = u32(produced);
    e.m_crc32 = crc;
    *next = end + d->length;
    if (d->length > 0) e.dataDescriptor = std::move(d);
    return true;
}

bool ZipWalk::Walker::endByDescriptor(ZipWalkEntry& e, u32* next)
{
    const u32 start = e.getDataOffset();
    const u32 signatures[3] = {kDataDescriptorSignature, kLocalHeaderSignature,
                               kCentralHeaderSignature};
    u32 pos = start;
    while (r.find(&pos, signatures, 3)) {
        u32 sig = 0;
        r.readU32(pos, &sig);
        auto d = std::make_unique<ZipDataDescriptor>();
        for (int wide = 0; wide < 2; ++wide) {
            // With its signature the descriptor starts here; without, it ends here.
            bool found = false;
            u32 at = pos;
            if (sig == kDataDescriptorSignature) {
                found = readDescriptorAt(pos, r.size(), pos - start, true, wide == 1, d.get());
            } else {
                const u32 length = wide == 1 ? 20 : 12;
                at = pos - length;
                found = pos - start >= length &&
                        readDescriptorAt(at, pos, at - start, false, wide == 1, d.get());
            }
            if (!found) continue;
            e.m_compressedSize = d->compressedSize;
            e.m_uncompressedSize = d->uncompressedSize;
            e.m_crc32 = d->crc32;
            *next = at + d->length;
            e.dataDescriptor = std::move(d);
            return true;
        }
        ++pos;
    }
    return false;
}

bool ZipWalk::Walker::readCentralRecord(u32 position, u32* next, u32* hint)
{
    const u8* p = r.get(position, ZipCentralRecord::kSize);
    if (p == nullptr) {
        logFailure(log, "Failed to get directory entry", position);
        return false;
    }
    ZipCentralRecord c;
    c.read(p);
    if (c.nameLength == 0) {
        logFailure(log, "No filename for directory entry.", position);
        return false;
    }
    const u32 namePos = position + ZipCentralRecord::kSize;
    const u8* rawName = r.get(namePos, c.nameLength);
    if (rawName == nullptr) {
        logFailure(log, "Failed to get directory entry filename", position);
        return false;
    }
    const std::string raw(reinterpret_cast<const char*>(rawName), c.nameLength);
    const int index = matchName(raw, *hint);
    if (index < 0) {
        log.logError(localNames.empty() ? "Failed to match directory entry with file header (2)"
                                        : "Failed to match directory entry with file header (1)");
        StringBuffer shown;
        decodeName(rawName, c.nameLength, c.flags, c.host() == kHostUnix, oemCodePage, shown);
        log.logData("filename", shown.getString());
        return false;
    }
    *hint = u32(index);
    ZipWalkEntry& e = *entries.elementAt(base + index);
    e.centralRecord = c;
    e.centralRecordOffset = position;
    // The local name decides, now with the host the central record names.
    const std::string& local = localNames[size_t(index)];
    decodeName(reinterpret_cast<const u8*>(local.data()), u32(local.size()), e.localHeader.flags,
               c.host() == kHostUnix, oemCodePage, e.name);
    e.name.shrinkToFit();
    if (c.extraLength > 0) {
        e.centralExtra = std::make_unique<DataBuffer>();
        if (!r.copy(namePos + c.nameLength, c.extraLength, *e.centralExtra)) {
            logFailure(log, "Failed to get directory entry extra field", position);
            return false;
        }
    }
    if (c.commentLength > 0) {
        const u8* text = r.get(namePos + c.nameLength + c.extraLength, c.commentLength);
        if (text == nullptr) {
            logFailure(log, "Failed to get directory entry comment", position);
            return false;
        }
        e.comment =
            std::make_unique<StringBuffer>(reinterpret_cast<const char*>(text), c.commentLength);
    }
    if (e.getEncryptionKind() == 0) classifyEncryption(e);
    *next = position + c.totalSize();
    return true;
}

// The local entry a central name belongs to: the first equal name from the hint on, then the
// first whose name is the central name's last part, then both again from the start.
int ZipWalk::Walker::matchName(const std::string& raw, u32 hint) const
{
    // The earliest entry of a name at or after start; the indices of a name are ascending.
    auto firstFrom = [this](const std::string& name, u32 start) {
        const auto it = localIndex.find(name);
        if (it == localIndex.end()) return -1;
        const auto at = std::lower_bound(it->second.begin(), it->second.end(), int(start));
        return at == it->second.end() ? -1 : *at;
    };
    const size_t slash = raw.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? std::string() : raw.substr(slash + 1);
    for (u32 start : {hint, 0u}) {
        int found = firstFrom(raw, start);
        if (found < 0 && !base.empty()) found = firstFrom(base, start);
        if (found >= 0) return found;
    }
    return -1;
}

// ---- Both roads

// A data descriptor at position, before limit, whose compressed size is the one expected: with
// or without its signature, with 4-byte or 8-byte (Zip64) sizes.
bool ZipWalk::Walker::readDescriptorAt(u32 position, u32 limit, u32 compressedSize, bool signature,
                                       bool wide, ZipDataDescriptor* out)
{
    const u32 length = (signature ? 4 : 0) + 4 + (wide ? 16 : 8);
    if (position > limit || limit - position < length) return false;
    const u8* p = r.get(position, length, length);
    if (p == nullptr) return false;
    if (signature) {
        if (readLe32(p) != kDataDescriptorSignature) return false;
        p += 4;
    }
    const u64 compressed = wide ? readLe64(p + 4) : readLe32(p + 4);
    const u64 uncompressed = wide ? readLe64(p + 12) : readLe32(p + 8);
    if (compressed != compressedSize || uncompressed > kMax32) return false;
    out->crc32 = readLe32(p);
    out->compressedSize = u32(compressed);
    out->uncompressedSize = u32(uncompressed);
    out->length = length;
    return true;
}

// The library's own encryption record (a local extra field of exactly its 20 bytes), or a WinZip
// AES field of a method-99 member, found by its header ID in the local or the central extra field
// whatever its length.
void ZipWalk::Walker::classifyEncryption(ZipWalkEntry& e)
{
    const DataBuffer* local = e.localExtra.get();
    if (local != nullptr && local->getSize() == kOwnRecordSize &&
        readLe32(local->getData2()) == kOwnRecordMagic) {
        e.m_encryptionKind = readLe32(local->getData2() + kOwnRecordKindPos);
        e.m_keyLength = readLe32(local->getData2() + kOwnRecordKeyBitsPos);
        return;
    }
    const u16 method = e.hasLocalHeader() ? e.localHeader.method : e.centralRecord.method;
    if (method != kMethodAes) return;
    const u8* data = nullptr;
    u16 size = 0;
    bool found = false;
    for (const DataBuffer* extra : {local, static_cast<const DataBuffer*>(e.centralExtra.get())}) {
        if (extra != nullptr &&
            findExtraBlock(extra->getData2(), extra->getSize(), kExtraAes, &data, &size)) {
            found = true;
            break;
        }
    }
    if (!found) return;
    e.m_encryptionKind = kEncryptionWinZipAes;
    if (size < kAesDataSize) {
        e.m_keyLength = 128;
        e.m_aesVendorVersion = 0;
        e.m_aesActualMethod = 0xFFFF;
        return;
    }
    e.m_aesVendorVersion = readLe16(data + kAesVendorVersionPos);
    e.m_keyLength = aesKeyBitsForStrength(data[kAesStrengthPos]);
    e.m_aesActualMethod = readLe16(data + kAesActualMethodPos);
}

void ZipWalk::Walker::readEndRecordAt(u32 position)
{
    const u8* p = r.get(position, ZipEndRecord::kSize);
    if (p == nullptr) return;
    endRecord.read(p);
    if (endRecord.signature != kEndRecordSignature || endRecord.commentLength == 0) return;
    // A comment that cannot be read whole is left out.
    const u8* text = r.get(position + ZipEndRecord::kSize, endRecord.commentLength);
    if (text != nullptr) comment.appendN(text, endRecord.commentLength);
}

// ---- ZipWalk

ZipWalk::ZipWalk() = default;
ZipWalk::~ZipWalk() = default;

bool ZipWalk::walkFile(const char* utf8Path, LogBase& log, OwnedPtrArray<ZipWalkEntry>& entries,
                       StringBuffer& comment, ZipEndRecord& endRecord, int oemCodePage)
{
    MemoryData data;
    if (!data.setFile(utf8Path, &log)) {
        log.logError("Failed to open the Zip file");
        log.logData("filename", utf8Path ? utf8Path : "");
        return false;
    }
    return walk(data, log, entries, comment, endRecord, oemCodePage);
}

bool ZipWalk::walkMemory(const u8* data, u32 size, LogBase& log,
                         OwnedPtrArray<ZipWalkEntry>& entries, StringBuffer& comment,
                         ZipEndRecord& endRecord, int oemCodePage)
{
    MemoryData memory;
    memory.setOwnsMemory(false);
    memory.setMemory(data, size);
    return walk(memory, log, entries, comment, endRecord, oemCodePage);
}

bool ZipWalk::walk(MemoryData& data, LogBase& log, OwnedPtrArray<ZipWalkEntry>& entries,
                   StringBuffer& comment, ZipEndRecord& endRecord, int oemCodePage)
{
    endRecord = ZipEndRecord();
    u64 size = 0;
    if (!data.getDataSize(&size)) {
        log.logError("Failed to get the size of the Zip data");
        return false;
    }
    if (size > kMax32) {
        log.logError("Zip archives of 4 GiB or more are not supported (no Zip64)");
        return false;
    }
    if (size < 16) {
        log.logError("Failed to read Zip (11)");
        return false;
    }
    ArchiveReader reader(data, u32(size));
    Walker walker(reader, log, entries, comment, endRecord, oemCodePage);
    return walker.run();
}

} // namespace varnock
