// The UTF-8 codec, the UTF-8/UTF-32 routines and the UTF-7 codecs (RFC 2152, RFC 3501 5.1.3),
// and first use of the shared tables from several threads at once.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/text/Utf7.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace varnock;

namespace {

DataBuffer bufferOf(const std::string& s)
{
    DataBuffer b;
    b.append(s.data(), u32(s.size()));
    return b;
}

std::string str(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

// UTF-16LE of a UTF-8 literal, through the engine.
std::string utf16(const std::string& utf8)
{
    EncodingConvert c;
    DataBuffer out;
    EXPECT_TRUE(
        c.convert(65001, 1200, reinterpret_cast<const u8*>(utf8.data()), u32(utf8.size()), out));
    return str(out);
}

} // namespace

TEST(EncodingUtf8, DecodeCharAndSequenceLengths)
{
    struct Case {
        std::string in;
        int result;
        u16 unit0, unit1;
    } cases[] = {
        {"\xC3\xA9", 2, 0x00E9, 0},
        {"\xC3", EncodingBase::kIncomplete, 0, 0},
        {"\xC3\x41", EncodingBase::kIllegal, 0, 0},
        {"\xE0\x80\x80", EncodingBase::kIllegal, 0, 0},
        {"\xED\xA0\x80", EncodingBase::kIllegal, 0, 0}, // an encoded surrogate
        {"\xE2\x82", EncodingBase::kIncomplete, 0, 0},
        {"\xF0\x9F\x98\x80", 4, 0xD83D, 0xDE00},
        {"\xF4\x90\x80\x80", EncodingBase::kIllegal, 0, 0},
        {"\xC0\xAF", EncodingBase::kIllegal, 0, 0},
        {"A", 1, 0x41, 0},
    };
    for (const Case& k : cases) {
        u16 units[2] = {0, 0};
        int r = utf8Codec().decodeChar(nullptr, reinterpret_cast<const u8*>(k.in.data()),
                                       int(k.in.size()), units);
        EXPECT_EQ(r, k.result) << k.in;
        if (r > 0) {
            EXPECT_EQ(units[0], k.unit0) << k.in;
            if (k.unit1) {
                EXPECT_EQ(units[1], k.unit1) << k.in;
            }
        }
    }
    struct Length {
        std::string in;
        int n;
        int expected;
    } lengths[] = {
        {"\xF0\x9F\x98\x80", 4, 4},
        {"\xF0\x9F", 2, 2},
        {"\x80", 1, 1},
        {"\xED\xA0\x80", 3, 1},
        {"A", 1, 1},
        {"", 0, 0},
        // Cut off only while every byte after the lead continues it; else the lead alone.
        {"\xF0\x41\x42", 3, 1},
        {"\xE2\x82\x41", 3, 1},
        {"\xE2\x41", 2, 1},
    };
    for (const Length& k : lengths)
        EXPECT_EQ(utf8SequenceLength(reinterpret_cast<const u8*>(k.in.data()), k.n), k.expected)
            << k.in;
    EXPECT_FALSE(isLegalUtf8(reinterpret_cast<const u8*>("\xF4\x90\x80\x80"), 4));
    EXPECT_TRUE(isLegalUtf8(reinterpret_cast<const u8*>("\xF4\x8F\xBF\xBF"), 4));

    DataBuffer out;
    EXPECT_EQ(utf8Codec().encodeChar(nullptr, 0xD800, out), -1);
    EXPECT_EQ(utf8Codec().encodeCodePoint(nullptr, 0x1F600, out), 4);
    EXPECT_EQ(str(out), "\xF0\x9F\x98\x80");
}

TEST(EncodingUtf8, FastLoopCodecAgreesWithTheCarefulOne)
{
    // decodeReadAhead takes every well-formed sequence decode takes, with the same value, and
    // nothing else: every lead and second byte, with third and fourth bytes at the edges of the
    // continuation range.
    const u8 edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
    for (u32 b0 = 0; b0 < 256; ++b0)
        for (u32 b1 = 0; b1 < 256; ++b1)
            for (u8 b2 : edges)
                for (u8 b3 : edges) {
                    const u8 p[4] = {u8(b0), u8(b1), b2, b3};
                    u32 careful = 0, fast = 0;
                    const int r = EncodingUtf8::decode(p, 4, &careful);
                    const int f = EncodingUtf8::decodeReadAhead(p, &fast);
                    ASSERT_EQ(f, r > 0 ? r : 0) << b0 << " " << b1 << " " << int(b2);
                    if (f) {
                        ASSERT_EQ(fast, careful);
                    }
                }
    // encodeBmpAhead writes what encode writes for every BMP value.
    for (u32 u = 0; u < 0x10000; ++u) {
        u8 a[4] = {}, b[4] = {};
        const int n = EncodingUtf8::encode(u, a);
        ASSERT_EQ(EncodingUtf8::encodeBmpAhead(u, b), n) << u;
        ASSERT_EQ(std::string(a, a + n), std::string(b, b + n)) << u;
    }
}

TEST(EncodingUtf8, Utf32Routines)
{
    struct Case {
        std::string utf32le;
        std::string utf8;
        bool ok;
    } cases[] = {
        {std::string("\x00\xF6\x01\x00", 4), "\xF0\x9F\x98\x80", true},
        {std::string("\x41\x00\x00\x00\xE9\x00\x00\x00", 8), "A\xC3\xA9", true},
        {std::string("\x00\x00\x20\x00", 4), "\xEF\xBF\xBD", false}, // 2,097,152
        {std::string("\x00\xD8\x00\x00", 4), "\xEF\xBF\xBD", false}, // a surrogate value
        {std::string("\x41\x00\x00\x00\x42", 5), "A", true},         // trailing byte ignored
        {std::string("\x41\x00", 2), "", false},
        {"", "", true},
    };
    for (const Case& k : cases) {
        DataBuffer out;
        EXPECT_EQ(utf32LeToUtf8(bufferOf(k.utf32le), out), k.ok);
        EXPECT_EQ(str(out), k.utf8);
    }
    DataBuffer le, be;
    EXPECT_TRUE(utf8ToUtf32Le(bufferOf("A\xF0\x9F\x98\x80"), le));
    EXPECT_EQ(str(le), std::string("\x41\x00\x00\x00\x00\xF6\x01\x00", 8));
    EXPECT_TRUE(utf8ToUtf32Be(bufferOf("A"), be));
    EXPECT_EQ(str(be), std::string("\x00\x00\x00\x41", 4));
    DataBuffer partial;
    EXPECT_FALSE(utf8ToUtf32Le(bufferOf("A\xED\xA0\x80"), partial));
    EXPECT_EQ(partial.getSize(), 4u); // what converted stays
}

TEST(Utf7, EncodeExamples)
{
    struct Case {
        const char* utf8;
        const char* utf7;
    } cases[] = {
        {"Hi!", "Hi+ACE-"},
        {"A+B", "A+-B"},
        {"\xC3\xA9", "+AOk-"},
        {"A\xE2\x89\xA2\xCE\x91.", "A+ImIDkQ-."},               // RFC 2152
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "+ZeVnLIqe-"}, // RFC 2152
        {"Hi Mom -\xE2\x98\xBA-!", "Hi Mom -+Jjo--+ACE-"},
        {"a\r\nb\t(c)", "a\r\nb\t(c)"},
        {"\xEF\xBB\xBFX", "X"}, // a leading mark is dropped
        {"", ""},
    };
    for (const Case& k : cases) {
        DataBuffer out;
        EXPECT_TRUE(Utf7::encode(bufferOf(utf16(k.utf8)), out));
        EXPECT_EQ(str(out), k.utf7) << k.utf8;
    }
}

TEST(Utf7, DecodeExamples)
{
    struct Case {
        const char* utf7;
        const char* utf8;
        bool ok;
    } cases[] = {
        {"+AOk-", "\xC3\xA9", true},
        {"+AOk", "\xC3\xA9", true},
        {"+-", "+", true},
        {"++", "", false},
        {"a-b", "a-b", true},
        {"Hi Mom -+Jjo--!", "Hi Mom -\xE2\x98\xBA-!", true}, // RFC 2152
        {"A+ImIDkQ.", "A\xE2\x89\xA2\xCE\x91.", true},       // RFC 2152
        {"+ZeVnLIqe-", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true},
        {"+AOl-", "\xC3\xA9", false},  // leftover bits not zero
        {"+AOkA-", "\xC3\xA9", false}, // a whole leftover base64 digit
        {"+-x+", "+x", false},         // an empty run at the end
    };
    for (const Case& k : cases) {
        DataBuffer out;
        EXPECT_EQ(Utf7::decode(bufferOf(k.utf7), out), k.ok) << k.utf7;
        EXPECT_EQ(str(out), utf16(k.utf8)) << k.utf7;
    }
}

TEST(ModifiedUtf7, MailboxNames)
{
    struct Case {
        const char* utf8;
        const char* imap;
    } cases[] = {
        {"Entw\xC3\xBCrfe/\xC3\x9C", "Entw&APw-rfe/&ANw-"},
        {"&", "&-"},
        {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "~peter/mail/&U,BTFw-/&ZeVnLIqe-"}, // RFC 3501
        {"Sent Items!", "Sent Items!"},
    };
    for (const Case& k : cases) {
        DataBuffer enc, dec;
        EXPECT_TRUE(ModifiedUtf7::encode(bufferOf(utf16(k.utf8)), enc));
        EXPECT_EQ(str(enc), k.imap);
        EXPECT_TRUE(ModifiedUtf7::decode(bufferOf(k.imap), dec)) << k.imap;
        EXPECT_EQ(str(dec), utf16(k.utf8)) << k.imap;
    }
}

TEST(EncodingConvert, FirstUseFromManyThreads)
{
    // Pages no other test here touches, loaded by eight threads at once.
    const int pages[] = {10082, 51949, 1361, 20880};
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &pages, &failures] {
            for (int cp : pages) {
                EncodingConvert c;
                DataBuffer units, back;
                const u8 text[] = {'a', 'b', 'c', 0x20, '1'};
                if (!c.convert(cp, 1200, text, 5, units) ||
                    !c.convert(1200, cp, units.getData2(), units.getSize(), back) ||
                    back.getSize() != 5)
                    ++failures[size_t(t)];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}
