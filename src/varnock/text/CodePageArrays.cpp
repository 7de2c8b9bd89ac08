#include <varnock/text/CodePageArrays.h>

#include <varnock/text/CodePageTables.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/text/UnicodeLookup.h>

#include <algorithm>
#include <mutex>

namespace varnock {

namespace {

const u32 kEmptyBlock[256] = {};

constexpr size_t kMaxPages = 128;

int pageSlot(int codePage)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    const int* end = pages + count;
    const int* p = std::lower_bound(pages, end, codePage);
    if (p == end || *p != codePage || size_t(p - pages) >= kMaxPages) return -1;
    return int(p - pages);
}

std::unique_ptr<FromUnicodeArray> buildFromUnicode(const HashConvert* map)
{
    auto a = std::make_unique<FromUnicodeArray>();
    a->passAscii = map->getPassAscii();
    for (u32 hi = 0; hi < 256; ++hi) {
        u32 entries[256];
        bool any = false;
        for (u32 lo = 0; lo < 256; ++lo) {
            const u32 u = (hi << 8) | lo;
            u32 e = 0;
            const u8 key[2] = {u8(u), u8(u >> 8)};
            u32 len = 0;
            const u8* v = nullptr;
            if (a->passAscii && u < 0x80 && u != 0)
                e = (1u << 16) | u;
            else if ((v = map->find(key, 2, &len)) != nullptr && len == 1)
                e = (1u << 16) | v[0];
            else if (v && len == 2)
                e = (2u << 16) | (u32(v[0]) << 8) | v[1];
            else if (u == 0)
                e = 1u << 16;
            entries[lo] = e;
            any = any || e != 0;
        }
        if (!any) {
            a->block[hi] = kEmptyBlock;
            continue;
        }
        a->owned.emplace_back(new u32[256]);
        std::memcpy(a->owned.back().get(), entries, sizeof entries);
        a->block[hi] = a->owned.back().get();
    }
    a->asciiIdentity = true;
    for (u32 u = 0; u < 0x80; ++u)
        a->asciiIdentity = a->asciiIdentity && a->entry(u) == ((1u << 16) | u);
    a->singleByte = true;
    for (u32 u = 0; u < 0x10000; ++u)
        a->singleByte = a->singleByte && a->length(u) <= 1;
    if (a->singleByte) {
        a->oneByteCodes.reset(new u8[0x10000]());
        for (u32 u = 1; u < 0x10000; ++u)
            if (a->length(u) == 1 && !Utf16::isSurrogate(u)) a->oneByteCodes[u] = u8(a->code(u));
    } else {
        a->codes.reset(new u16[0x10000]());
        for (u32 u = 1; u < 0x10000; ++u) {
            // A two-byte code with a lead of 0 would read as one byte: left to the entries.
            const u32 e = a->entry(u);
            const bool flat = (e >> 16) == 1 || ((e >> 16) == 2 && (e & 0xFF00));
            if (flat && !Utf16::isSurrogate(u)) a->codes[u] = u16(e);
        }
    }
    return a;
}

std::unique_ptr<ToUnicodeArray> buildToUnicode(const HashConvert* map)
{
    auto a = std::make_unique<ToUnicodeArray>();
    a->passAscii = map->getPassAscii();
    a->map = map;
    a->pair.reset(new u16[65536]());
    for (u32 b = 1; b < 256; ++b) {
        if (a->passAscii && b < 0x80) {
            a->single[b] = u16(b);
            continue;
        }
        const u8 key = u8(b);
        u32 len = 0;
        const u8* v = map->find(&key, 1, &len);
        if (v && len == 2) a->single[b] = Utf16::unitAt(v);
    }
    for (u32 code = 0; code < 65536; ++code) {
        const u8 key[2] = {u8(code >> 8), u8(code)};
        u32 len = 0;
        const u8* v = map->find(key, 2, &len);
        if (v && len == 2 && Utf16::unitAt(v) != 0) {
            a->pair[code] = Utf16::unitAt(v);
            a->leadHasPairs[code >> 8] = 1;
        }
    }
    a->asciiIdentity = a->passAscii;
    for (u32 b = 0; b < 0x80; ++b)
        a->asciiIdentity = a->asciiIdentity && !a->leadHasPairs[b];
    return a;
}

std::unique_ptr<SingleByteArray> buildSingleByte(const UnicodeLookup* lookup)
{
    auto a = std::make_unique<SingleByteArray>();
    a->passAscii = true;
    a->definesEveryByte = true;
    for (u32 b = 0; b < 256; ++b) {
        const u16 u = lookup->toUnicode[b];
        a->unit[b] = u;
        if (b > 0 && b < 0x80) a->passAscii = a->passAscii && u == b;
        if (b > 0) a->definesEveryByte = a->definesEveryByte && u != 0;
        if (u == 0 && b != 0) continue;
        u8 bytes[4] = {};
        const u32 length = u32(EncodingUtf8::encode(u, bytes));
        a->utf8[b] = bytes[0] | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | length << 24;
    }
    return a;
}

} // namespace

const FromUnicodeArray* CodePageArrays::fromUnicode(int codePage)
{
    static std::once_flag once[kMaxPages];
    static std::unique_ptr<FromUnicodeArray> arrays[kMaxPages];
    int slot = pageSlot(codePage);
    if (slot < 0) return nullptr;
    std::call_once(once[slot], [&] {
        if (const HashConvert* map = CodePageTables::loadFromUnicodeMap(codePage))
            arrays[slot] = buildFromUnicode(map);
    });
    return arrays[slot].get();
}

const ToUnicodeArray* CodePageArrays::toUnicode(int codePage)
{
    static std::once_flag once[kMaxPages];
    static std::unique_ptr<ToUnicodeArray> arrays[kMaxPages];
    int slot = pageSlot(codePage);
    if (slot < 0 || !CodePageTables::isDoubleByte(codePage)) return nullptr;
    std::call_once(once[slot], [&] {
        if (const HashConvert* map = CodePageTables::loadToUnicodeMap(codePage))
            arrays[slot] = buildToUnicode(map);
    });
    return arrays[slot].get();
}

const SingleByteArray* CodePageArrays::singleByte(int codePage)
{
    static std::once_flag once[kMaxPages];
    static std::unique_ptr<SingleByteArray> arrays[kMaxPages];
    int slot = pageSlot(codePage);
    if (slot < 0 || CodePageTables::isDoubleByte(codePage)) return nullptr;
    std::call_once(once[slot], [&] {
        if (const UnicodeLookup* lookup = CodePageTables::loadToUnicodeLookup(codePage))
            arrays[slot] = buildSingleByte(lookup);
    });
    return arrays[slot].get();
}

} // namespace varnock
