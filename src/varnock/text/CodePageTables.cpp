// The registry keeps one from-Unicode and one to-Unicode slot per table-driven page. Each slot
// is filled under its own std::once_flag, so the first conversions of different pages never wait
// for each other and a slot is decoded exactly once; after that a slot is a plain read of a
// pointer to a map that no longer changes. Maps are never freed.
//
// Decoding never trusts the stored bytes: the container reader bounds the output by its stored
// size, and every record is checked to lie inside the decoded table before it is read.
#include <varnock/text/CodePageTables.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockBzip2.h>
#include <varnock/text/CodePageData.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/UnicodeLookup.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace varnock {

namespace {

// Ascending; double-byte pages marked.
struct PageInfo {
    int codePage;
    bool doubleByte;
};

constexpr PageInfo kPages[] = {
    {37, false},    {437, false},   {500, false},   {708, false},   {720, false},   {737, false},
    {775, false},   {850, false},   {852, false},   {855, false},   {857, false},   {858, false},
    {860, false},   {861, false},   {862, false},   {863, false},   {864, false},   {865, false},
    {866, false},   {869, false},   {870, false},   {874, false},   {875, false},   {932, true},
    {936, true},    {949, true},    {950, true},    {1026, false},  {1047, false},  {1140, false},
    {1141, false},  {1142, false},  {1143, false},  {1144, false},  {1145, false},  {1146, false},
    {1147, false},  {1148, false},  {1149, false},  {1250, false},  {1251, false},  {1252, false},
    {1253, false},  {1254, false},  {1255, false},  {1256, false},  {1257, false},  {1258, false},
    {1361, true},   {10000, false}, {10001, true},  {10004, false}, {10005, false}, {10006, false},
    {10007, false}, {10010, false}, {10017, false}, {10021, false}, {10029, false}, {10079, false},
    {10081, false}, {10082, false}, {20105, false}, {20106, false}, {20107, false}, {20108, false},
    {20127, false}, {20261, false}, {20269, false}, {20273, false}, {20277, false}, {20278, false},
    {20280, false}, {20284, false}, {20285, false}, {20290, false}, {20297, false}, {20420, false},
    {20423, false}, {20424, false}, {20838, false}, {20866, false}, {20871, false}, {20880, false},
    {20905, false}, {20924, false}, {21025, false}, {21866, false}, {28591, false}, {28592, false},
    {28593, false}, {28594, false}, {28595, false}, {28596, false}, {28597, false}, {28598, false},
    {28599, false}, {28603, false}, {28605, false}, {38598, false}, {51932, true},  {51936, true},
    {51949, true},
};
constexpr size_t kPageCount = sizeof(kPages) / sizeof(kPages[0]);
static_assert(kPageCount == 103, "the table-driven pages");

int pageIndex(int codePage)
{
    const PageInfo* end = kPages + kPageCount;
    const PageInfo* p = std::lower_bound(kPages, end, codePage,
                                         [](const PageInfo& a, int cp) { return a.codePage < cp; });
    return (p != end && p->codePage == codePage) ? static_cast<int>(p - kPages) : -1;
}

// The page whose stored text a page uses.
int textPageOf(int codePage)
{
    switch (codePage) {
    case 20261:
    case 20269:
        return 28591;
    case 51936:
        return 936;
    case 10001:
        return 932;
    default:
        return codePage;
    }
}

struct Slots {
    std::once_flag fromOnce[kPageCount];
    std::once_flag toOnce[kPageCount];
    HashConvert* from[kPageCount] = {};
    HashConvert* toMap[kPageCount] = {};
    UnicodeLookup* toLookup[kPageCount] = {};
};

Slots& slots()
{
    static Slots* s = new Slots; // never freed, like the maps it holds
    return *s;
}

// ---- Records
constexpr size_t kHeaderSize = 2;
constexpr size_t kSingleRecordSize = 3;
constexpr size_t kDoubleRecordSize = 4;

u16 readU16(const u8* p)
{
    return static_cast<u16>(p[0] | (p[1] << 8));
}

// Inserts one (code, unit) pair in the map's direction; codes above 0xFF are two bytes, lead
// first.
void insertPair(HashConvert* map, bool fromUnicode, u32 code, u16 unit, bool twoBytes)
{
    const u8 unitBytes[2] = {static_cast<u8>(unit & 0xFF), static_cast<u8>(unit >> 8)};
    const u8 codeBytes[2] = {static_cast<u8>(twoBytes ? code >> 8 : code),
                             static_cast<u8>(code & 0xFF)};
    const u32 codeLength = twoBytes ? 2 : 1;
    if (fromUnicode)
        map->insert(unitBytes, 2, codeBytes, codeLength);
    else
        map->insert(codeBytes, static_cast<int>(codeLength), unitBytes, 2);
}

bool readDeltaLayout(const u8* data, size_t size, HashConvert* map, bool fromUnicode)
{
    size_t at = kHeaderSize;
    u8 byteValue = 0;
    u16 unit = 0;
    for (;;) {
        if (at >= size) return false;
        if (data[at] == 0) break;
        if (size - at < kSingleRecordSize) return false;
        byteValue = static_cast<u8>(byteValue + data[at]);
        unit = static_cast<u16>(unit + readU16(data + at + 1));
        insertPair(map, fromUnicode, byteValue, unit, false);
        at += kSingleRecordSize;
    }
    ++at;
    u16 code = 0;
    unit = 0;
    for (;;) {
        if (size - at < 2) return false;
        const u16 delta = readU16(data + at);
        if (delta == 0) return true;
        if (size - at < kDoubleRecordSize) return false;
        code = static_cast<u16>(code + delta);
        unit = static_cast<u16>(unit + readU16(data + at + 2));
        insertPair(map, fromUnicode, code, unit, true);
        at += kDoubleRecordSize;
    }
}

bool readPatchLayout(const u8* data, size_t size, HashConvert* map)
{
    size_t at = kHeaderSize;
    for (;;) {
        if (size - at < 2) return false;
        const u16 unit = readU16(data + at);
        at += 2;
        if (unit == 0) break;
        const u8 key[2] = {data[at - 2], data[at - 1]};
        map->removeKey(key, 2);
    }
    for (;;) {
        if (at >= size) return false;
        if (data[at] == 0) break;
        if (size - at < kSingleRecordSize) return false;
        const u8 key[2] = {data[at + 1], data[at + 2]};
        map->removeKey(key, 2);
        map->insert(key, 2, data + at, 1);
        at += kSingleRecordSize;
    }
    ++at;
    for (;;) {
        if (size - at < 2) return false;
        if (data[at] == 0 && data[at + 1] == 0) return true;
        if (size - at < kDoubleRecordSize) return false;
        const u8 key[2] = {data[at + 2], data[at + 3]};
        map->removeKey(key, 2);
        map->insert(key, 2, data + at, 2);
        at += kDoubleRecordSize;
    }
}

bool joinedText(int codePage, std::string& out)
{
    const CodePageStoredText* t = storedTextOf(codePage);
    if (!t) return false;
    for (size_t i = 0; i < t->pieceCount; ++i)
        out += t->pieces[i];
    return true;
}

bool decodePageText(int textPage, HashConvert* map, bool fromUnicode)
{
    std::string text;
    return joinedText(textPage, text) &&
           CodePageTables::decodeStoredTable(text.c_str(), map, fromUnicode);
}

HashConvert* buildFromUnicode(int codePage)
{
    auto* map = new HashConvert;
    if (!CodePageTables::isDoubleByte(codePage)) {
        map->setBucketCount(CodePageTables::kSingleByteFromUnicodeBuckets);
        decodePageText(textPageOf(codePage), map, true);
        return map;
    }
    map->setBucketCount(CodePageTables::doubleByteBuckets(codePage, true));
    decodePageText(textPageOf(codePage), map, true);
    if (codePage == 10001) {
        std::string patch;
        const CodePageStoredText* t = storedPatchText10001();
        for (size_t i = 0; i < t->pieceCount; ++i)
            patch += t->pieces[i];
        CodePageTables::decodeStoredTable(patch.c_str(), map, true);
    }
    return map;
}

void fillFromSlot(int index)
{
    Slots& s = slots();
    const int codePage = kPages[index].codePage;
    std::call_once(s.fromOnce[index], [&] { s.from[index] = buildFromUnicode(codePage); });
}

} // namespace

bool CodePageTables::isTableDriven(int codePage)
{
    return pageIndex(codePage) >= 0;
}

bool CodePageTables::isDoubleByte(int codePage)
{
    const int i = pageIndex(codePage);
    return i >= 0 && kPages[i].doubleByte;
}

const int* CodePageTables::tableDrivenPages(size_t* count)
{
    static const int* list = [] {
        static int pages[kPageCount];
        for (size_t i = 0; i < kPageCount; ++i)
            pages[i] = kPages[i].codePage;
        return pages;
    }();
    if (count) *count = kPageCount;
    return list;
}

u32 CodePageTables::doubleByteBuckets(int codePage, bool fromUnicode)
{
    switch (codePage) {
    case 932:
        return fromUnicode ? 7669 : 4919;
    case 949:
    case 1361:
    case 51949:
        return 7669;
    case 936:
    case 950:
    case 51936:
        return 7649;
    case 51932:
    case 10001:
        return 4919;
    default:
        return 0;
    }
}

const HashConvert* CodePageTables::loadFromUnicodeMap(int codePage)
{
    const int i = pageIndex(codePage);
    if (i < 0) return nullptr;
    fillFromSlot(i);
    return slots().from[i];
}

const UnicodeLookup* CodePageTables::loadToUnicodeLookup(int codePage)
{
    const int i = pageIndex(codePage);
    if (i < 0 || kPages[i].doubleByte) return nullptr;
    Slots& s = slots();
    std::call_once(s.toOnce[i], [&] {
        auto* lookup = new UnicodeLookup;
        HashConvert temporary;
        temporary.setBucketCount(kSingleByteTemporaryBuckets);
        decodePageText(textPageOf(codePage), &temporary, false);
        fillUnicodeLookup(&temporary, lookup);
        s.toLookup[i] = lookup;
    });
    return s.toLookup[i];
}

const HashConvert* CodePageTables::loadToUnicodeMap(int codePage)
{
    const int i = pageIndex(codePage);
    if (i < 0 || !kPages[i].doubleByte) return nullptr;
    Slots& s = slots();
    std::call_once(s.toOnce[i], [&] {
        auto* map = new HashConvert;
        map->setBucketCount(doubleByteBuckets(codePage, false));
        if (codePage == 10001) {
            // The inverse of the patched from-Unicode map; where several units share a code the
            // first one met in bucket order wins. The inverse passes ASCII like its source.
            fillFromSlot(i);
            s.from[i]->copyInverseTo(*map);
            map->setPassAscii(s.from[i]->getPassAscii());
        } else {
            decodePageText(textPageOf(codePage), map, false);
        }
        s.toMap[i] = map;
    });
    return s.toMap[i];
}

bool CodePageTables::decodeStoredTable(const char* text, HashConvert* map, bool fromUnicode)
{
    if (!text || !map || text[0] == 0) return false;
    // The lenient decoder: characters outside the alphabet are passed over, "=" ends the data.
    u32 decodedLength = 0;
    u8* block = ContentCoding::decodeBase64(text + 1, static_cast<u32>(std::strlen(text + 1)),
                                            &decodedLength);
    if (!block) return false;
    DataBuffer decoded;
    decoded.takeData(block, decodedLength);
    if (decoded.getSize() == 0) return false;

    DataBuffer table;
    if (text[0] == 'x') {
        table.takeBuffer(decoded);
    } else if (!VarnockBzip2::uncompress(decoded, table)) {
        return false;
    }
    const u8* data = table.getData2();
    const size_t size = table.getSize();
    if (size < kHeaderSize) return false;
    map->setPassAscii(data[0] == 'a');
    if (data[1] == 'd') return fromUnicode ? readPatchLayout(data, size, map) : true;
    return readDeltaLayout(data, size, map, fromUnicode);
}

void CodePageTables::fillUnicodeLookup(const HashConvert* map, UnicodeLookup* lookup)
{
    if (!map || !lookup) return;
    lookup->toUnicode[0] = 0;
    for (u32 b = 1; b < 256; ++b) {
        if (map->getPassAscii() && b < 0x80) {
            lookup->toUnicode[b] = static_cast<u16>(b);
            continue;
        }
        const u8 key = static_cast<u8>(b);
        u32 n = 0;
        const u8* v = map->find(&key, 1, &n);
        lookup->toUnicode[b] = (v && n == 2) ? readU16(v) : 0;
    }
}

bool CodePageTables::joinStoredText(int codePage, StringBuffer& out)
{
    std::string text;
    if (!joinedText(codePage, text)) return false;
    return out.appendN(text.data(), static_cast<int>(text.size()));
}

} // namespace varnock
