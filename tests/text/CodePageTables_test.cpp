#include <varnock/text/CodePageTables.h>

#include "support/CodePageLookup.h"
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/UnicodeLookup.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string base64(const std::string& bytes)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    u32 bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += abc[(bits >> count) & 63];
        }
    }
    if (count) out += abc[(bits << (6 - count)) & 63];
    while (out.size() % 4)
        out += '=';
    return out;
}

// The pages whose bytes 0x01-0x7F are not ASCII (EBCDIC, national 7-bit sets, Mac Thai).
bool isEbcdicOrSevenBit(int cp)
{
    static const int pages[] = {
        37,    500,   870,   875,   1026,  1047,  1140,  1141,  1142,  1143,  1144,  1145,  1146,
        1147,  1148,  1149,  10021, 20105, 20106, 20107, 20108, 20273, 20277, 20278, 20280, 20284,
        20285, 20290, 20297, 20420, 20423, 20424, 20838, 20871, 20880, 20905, 20924, 21025};
    for (int p : pages)
        if (p == cp) return true;
    return false;
}

} // namespace

TEST(HashConvert, FirstRecordWinsAndKeysMatchByLength)
{
    HashConvert m;
    const u8 a1[1] = {0x41};
    const u8 a2[2] = {0x41, 0x00};
    m.insert(a1, 1, "x", 1); // ignored: not sized yet
    EXPECT_EQ(m.recordCount(), 0u);
    m.setBucketCount(7);
    m.insert(a1, 1, "one", 3);
    m.insert(a2, 2, "two", 3);
    m.insert(a1, 1, "later", 5);
    char out[8] = {};
    u32 n = 0;
    m.lookup(a1, 1, out, &n);
    EXPECT_EQ(std::string(out, n), "one");
    m.lookup(a2, 2, out, &n);
    EXPECT_EQ(std::string(out, n), "two");

    m.removeKey(a1, 1);
    m.lookup(a1, 1, out, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m.recordCount(), 1u);

    HashConvert inverse;
    inverse.setBucketCount(3);
    m.copyInverseTo(inverse);
    m.lookup(reinterpret_cast<const u8*>("two"), 3, out, &n);
    EXPECT_EQ(n, 0u);
    inverse.lookup(reinterpret_cast<const u8*>("two"), 3, out, &n);
    EXPECT_EQ(std::string(out, n), std::string("\x41\x00", 2));

    m.clear();
    EXPECT_EQ(m.getBucketCount(), 0u);
    EXPECT_EQ(m.find(a2, 2, &n), nullptr);
}

TEST(CodePageTables, EveryPageUnpacksBothDirections)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    ASSERT_EQ(count, 103u);
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        SCOPED_TRACE(cp);
        const HashConvert* from = CodePageTables::loadFromUnicodeMap(cp);
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(from->getPassAscii(), !isEbcdicOrSevenBit(cp));
        if (CodePageTables::isDoubleByte(cp)) {
            const HashConvert* to = CodePageTables::loadToUnicodeMap(cp);
            ASSERT_NE(to, nullptr);
            EXPECT_TRUE(to->getPassAscii());
            EXPECT_GT(to->recordCount(), 5000u);
            EXPECT_GE(from->recordCount(), to->recordCount() - 10);
            EXPECT_EQ(CodePageTables::loadToUnicodeLookup(cp), nullptr);
        } else {
            const UnicodeLookup* to = CodePageTables::loadToUnicodeLookup(cp);
            ASSERT_NE(to, nullptr);
            const u32 limit = from->getPassAscii() ? 128 : 255;
            EXPECT_LE(from->recordCount(), limit);
            EXPECT_GE(from->recordCount(), cp == 20127 ? 1u : 60u);
            EXPECT_EQ(to->toUnicode[0], 0);
            if (from->getPassAscii()) {
                for (int b = 1; b < 0x80; ++b)
                    EXPECT_EQ(to->toUnicode[b], b);
            }
            EXPECT_EQ(CodePageTables::loadToUnicodeMap(cp), nullptr);
        }
    }
    EXPECT_EQ(CodePageTables::loadFromUnicodeMap(12345), nullptr);
    EXPECT_EQ(CodePageTables::loadToUnicodeLookup(1200), nullptr);
}

TEST(CodePageTables, BucketCountsPerPageAndDirection)
{
    const struct Case {
        int codePage;
        u32 from, to; // to 0: single-byte page (its to-Unicode side is an array)
    } cases[] = {{1252, 269, 0},      {37, 269, 0},        {932, 7669, 4919},  {949, 7669, 7669},
                 {1361, 7669, 7669},  {51949, 7669, 7669}, {936, 7649, 7649},  {950, 7649, 7649},
                 {51936, 7649, 7649}, {51932, 4919, 4919}, {10001, 4919, 4919}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(CodePageTables::loadFromUnicodeMap(c.codePage)->getBucketCount(), c.from);
        if (c.to) {
            EXPECT_EQ(CodePageTables::loadToUnicodeMap(c.codePage)->getBucketCount(), c.to);
        }
    }
}

TEST(CodePageTables, KnownPairsPerFamily)
{
    const struct Case {
        int codePage;
        u32 code;
        u16 unit;              // 0: the code is undefined
        bool preferred = true; // the unit encodes back to this code
    } cases[] = {
        {1252, 0x80, 0x20AC},         {1252, 0x81, 0},
        {1252, 0xE9, 0x00E9},         {1250, 0x8A, 0x0160},
        {1251, 0xC0, 0x0410},         {437, 0xB0, 0x2591},
        {850, 0x9B, 0x00F8},          {866, 0x80, 0x0410},
        {874, 0xA1, 0x0E01},          {28591, 0xE9, 0x00E9},
        {20261, 0xE9, 0x00E9},        {20269, 0x80, 0x0080},
        {28605, 0xA4, 0x20AC},        {20866, 0xC1, 0x0430},
        {10000, 0x80, 0x00C4},        {10007, 0x80, 0x0410},
        {37, 0xC1, 0x0041},           {37, 0x25, 0x000A},
        {500, 0x4A, 0x005B},          {1047, 0xAD, 0x005B},
        {1140, 0x9F, 0x20AC},         {20924, 0x9F, 0x20AC},
        {20106, 0x5B, 0x00C4},        {20106, 0x80, 0},
        {20127, 0x41, 0x0041},        {20127, 0x80, 0},
        {932, 0x82A0, 0x3042},        {932, 0xA1, 0xFF61},
        {932, 0x8790, 0x2252, false}, {932, 0xF040, 0xE000},
        {936, 0x80, 0x20AC},          {936, 0xB0A1, 0x554A},
        {936, 0xAAA1, 0xE000},        {936, 0xA140, 0xE4C6},
        {51936, 0xB0A1, 0x554A},      {949, 0xB0A1, 0xAC00},
        {949, 0xC9A1, 0xE000},        {950, 0xA440, 0x4E00},
        {950, 0xFA40, 0xE000},        {950, 0xC6A1, 0xF6B1},
        {1361, 0x8861, 0xAC00},       {51932, 0xA4A2, 0x3042},
        {51932, 0x8EB1, 0xFF71},      {51949, 0xB0A1, 0xAC00},
        {10001, 0x82A0, 0x3042},      {10001, 0xFD, 0x00A9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " code " + std::to_string(c.code));
        EXPECT_EQ(tableUnit(c.codePage, c.code), c.unit);
        if (c.unit >= 0x80 && c.preferred) {
            EXPECT_EQ(tableCode(c.codePage, c.unit), static_cast<long>(c.code));
        }
    }
}

TEST(CodePageTables, EncoderPrefersTheWindowsCode)
{
    const struct Case {
        int codePage;
        u16 unit;
        long code; // -1: unconvertible
    } cases[] = {
        {932, 0x2170, 0xFA40}, // small roman numeral one: IBM extension over NEC-selected EEEF
        {932, 0x7E8A, 0xFA5C}, // IBM extension over ED40
        {932, 0x2252, 0x81E0}, // JIS row 2 over NEC row 13
        {932, 0xFFE2, 0x81CA}, {932, 0x2160, 0x8754}, // NEC row 13 over the IBM extension FA4A
        {932, 0x301C, 0x8160}, // one-way: wave dash to the full-width tilde's code
        {950, 0x2550, 0xF9F9}, // box drawing: the Windows order, not A2A4
        {875, 0x001A, 0x3F},   // SUB, not one of the unassigned bytes mapped to it
        {20127, 0x00A0, 0x20}, {20127, 0x00E9, -1},   {1252, 0x0081, -1},
        {28591, 0x0100, -1},   {37, 0x0041, 0xC1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " unit " + std::to_string(c.unit));
        EXPECT_EQ(tableCode(c.codePage, c.unit), c.code);
    }
}

TEST(CodePageTables, MacJapaneseIsThePatched932)
{
    const HashConvert* from10001 = CodePageTables::loadFromUnicodeMap(10001);
    const HashConvert* to10001 = CodePageTables::loadToUnicodeMap(10001);
    ASSERT_TRUE(from10001 && to10001);
    EXPECT_EQ(tableCode(10001, 0x3042), 0x82A0);
    EXPECT_EQ(tableCode(10001, 0x2122), 0xFE);
    EXPECT_EQ(tableCode(932, 0x2122), -1);
    // The to-Unicode side is the inverse of the from-Unicode side.
    EXPECT_EQ(to10001->recordCount(), from10001->recordCount());
    EXPECT_EQ(tableUnit(10001, 0xFE), 0x2122);
}

TEST(CodePageTables, ConcurrentFirstUseBuildsOneMap)
{
    std::vector<std::thread> threads;
    const HashConvert* seen[8] = {};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &seen] { seen[t] = CodePageTables::loadToUnicodeMap(51936); });
    for (auto& th : threads)
        th.join();
    for (const HashConvert* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_NE(seen[0], CodePageTables::loadToUnicodeMap(936));
}

TEST(CodePageTables, DamagedStoredTextsNeverReadPastTheData)
{
    // Part A: 0x20 -> U+00A0 and 0x21 -> U+00A1, then part B with 0x8140 -> U+3000.
    const std::string records =
        std::string("\x20\xA0\x00\x01\x01\x00\x00", 7) + std::string("\x40\x81\x00\x30\x00\x00", 6);
    const std::string good = "au" + records;
    const struct Case {
        const char* name;
        std::string text;
        bool ok;
        u32 records; // pairs inserted
    } cases[] = {
        {"plain table", "x" + base64(good), true, 3},
        {"line breaks inside the Base64", "x" + base64(good).insert(4, "\r\n "), true, 3},
        {"part B cut short", "x" + base64(good.substr(0, good.size() - 3)), false, 2},
        {"part A cut short", "x" + base64(good.substr(0, 4)), false, 0},
        {"header only", "x" + base64("au"), false, 0},
        {"empty", "", false, 0},
        {"container with a wrong magic", "c" + base64("\xE0\xA7\x94\xB3\x05\x00\x00\x00BZh3"),
         false, 0},
        {"container with a broken stream", "c" + base64("\xE1\xA7\x94\xB3\x05\x00\x00\x00BZh3xx"),
         false, 0},
        {"patch in the to-Unicode direction changes nothing", "x" + base64("ad\x41"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HashConvert m;
        m.setBucketCount(11);
        const bool fromUnicode = std::string(c.name).find("to-Unicode") == std::string::npos;
        EXPECT_EQ(CodePageTables::decodeStoredTable(c.text.c_str(), &m, fromUnicode), c.ok);
        EXPECT_EQ(m.recordCount(), c.records);
    }
}

TEST(CodePageTables, PatchRemovesAndRemaps)
{
    HashConvert m;
    m.setBucketCount(13);
    const std::string table = std::string("au\x20\xA0\x00\x01\x01\x00\x00", 9) +
                              std::string("\x40\x81\x00\x30\x00\x00", 6);
    ASSERT_TRUE(CodePageTables::decodeStoredTable(("x" + base64(table)).c_str(), &m, true));
    // Remove U+00A1; U+00A0 -> 0x7F; U+3000 -> 0x82 0x40; U+3001 -> 0x81 0x41 (new).
    const std::string patch = std::string("ad\xA1\x00\x00\x00", 6) +
                              std::string("\x7F\xA0\x00\x00", 4) +
                              std::string("\x82\x40\x00\x30\x81\x41\x01\x30\x00\x00", 10);
    ASSERT_TRUE(CodePageTables::decodeStoredTable(("x" + base64(patch)).c_str(), &m, true));
    const struct Case {
        u16 unit;
        std::string code;
    } cases[] = {{0x00A0, "\x7F"}, {0x00A1, ""}, {0x3000, "\x82\x40"}, {0x3001, "\x81\x41"}};
    for (const Case& c : cases) {
        const u8 key[2] = {static_cast<u8>(c.unit & 0xFF), static_cast<u8>(c.unit >> 8)};
        u32 n = 0;
        const u8* v = m.find(key, 2, &n);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v ? v : key), n), c.code) << c.unit;
    }
    EXPECT_EQ(m.recordCount(), 3u);
}

TEST(CodePageTables, JoinedTextsArePiecesOfOneText)
{
    StringBuffer joined;
    CodePageTables::joinText932(joined);
    EXPECT_GT(joined.getSize(), 10000u);
    EXPECT_EQ(joined.getString()[0], 'c');
    StringBuffer none;
    EXPECT_FALSE(CodePageTables::joinStoredText(10001, none));
    EXPECT_EQ(none.getSize(), 0u);
}
