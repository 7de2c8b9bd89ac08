#include <varnock/zip/codecs/LzwCodec.h>

#include "support/BufferText.h"
#include <varnock/foundation/DataBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using varnock_test::bytesOf;
using Result = LzwCodec::Result;

namespace {

Result compressString(const std::string& in, std::string& out)
{
    DataBuffer b;
    const Result r =
        LzwCodec::compressMemory(reinterpret_cast<const u8*>(in.data()), u32(in.size()), b);
    out = bytesOf(b);
    return r;
}

Result uncompressString(const std::string& in, std::string& out)
{
    DataBuffer b;
    const Result r =
        LzwCodec::uncompressMemory(reinterpret_cast<const u8*>(in.data()), u32(in.size()), b);
    out = bytesOf(b);
    return r;
}

// A block-mode 16-bit header followed by 9-bit codes packed least significant bit first.
std::string streamOf(const std::vector<u32>& codes, u8 flags = 0x90)
{
    std::string s = {'\x1F', '\x9D', char(flags)};
    u32 acc = 0, bits = 0;
    for (u32 c : codes) {
        acc |= c << bits;
        bits += 9;
        while (bits >= 8) {
            s += char(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits) s += char(acc);
    return s;
}

std::string sample(const std::string& kind, size_t n, u32 seed = 1)
{
    std::string s;
    s.reserve(n);
    u32 x = seed;
    static const char* words[] = {"deflate ", "window ", "symbol ", "match ",
                                  "code ",    "length ", "block ",  "stream\n"};
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        if (kind == "text")
            s += words[(x >> 16) & 7];
        else
            s += char(x >> 23);
    }
    s.resize(n);
    return s;
}

// A sink that accepts a fixed number of bytes, then refuses.
class LimitedSink : public LzwSink {
public:
    explicit LimitedSink(u32 limit) : m_left(limit) {}
    bool writeBytes(const u8*, u32 n) override
    {
        if (n > m_left) return false;
        m_left -= n;
        return true;
    }

private:
    u32 m_left;
};

class StringSource : public LzwSource {
public:
    explicit StringSource(const std::string& s) : m_s(s) {}
    bool readBytes(u8* buf, u32 max, u32& got) override
    {
        got = u32(std::min<size_t>(max, m_s.size() - m_pos));
        std::copy(m_s.begin() + long(m_pos), m_s.begin() + long(m_pos + got), buf);
        m_pos += got;
        return true;
    }

private:
    const std::string& m_s;
    size_t m_pos = 0;
};

// Hands out the first n bytes of a string, then fails.
class FailingSource : public LzwSource {
public:
    FailingSource(const std::string& s, u32 n) : m_s(s), m_n(n) {}
    bool readBytes(u8* buf, u32 max, u32& got) override
    {
        got = 0;
        if (m_pos >= m_n) return false;
        got = std::min<u32>(max, m_n - m_pos);
        std::copy(m_s.begin() + m_pos, m_s.begin() + m_pos + got, buf);
        m_pos += got;
        return true;
    }

private:
    const std::string& m_s;
    u32 m_n;
    u32 m_pos = 0;
};

// Hands out a string a few bytes at a time.
class TrickleSource : public LzwSource {
public:
    TrickleSource(const std::string& s, u32 step) : m_s(s), m_step(step) {}
    bool readBytes(u8* buf, u32 max, u32& got) override
    {
        got = u32(std::min<size_t>({max, m_step, m_s.size() - m_pos}));
        std::copy(m_s.begin() + long(m_pos), m_s.begin() + long(m_pos + got), buf);
        m_pos += got;
        return true;
    }

private:
    const std::string& m_s;
    u32 m_step;
    size_t m_pos = 0;
};

class CollectSink : public LzwSink {
public:
    bool writeBytes(const u8* data, u32 n) override
    {
        bytes.append(reinterpret_cast<const char*>(data), n);
        return true;
    }
    std::string bytes;
};

class NullSink : public LzwSink {
public:
    bool writeBytes(const u8*, u32) override { return true; }
};

} // namespace

TEST(LzwCodec, CompressesSmallInputsToKnownStreams)
{
    const struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", std::string("\x1F\x9D\x90", 3)},
        {"A", std::string("\x1F\x9D\x90\x41\x00", 5)},
        {"ABABABA", streamOf({65, 66, 257, 259})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string z, back;
        ASSERT_EQ(compressString(c.input, z), Result::Ok);
        EXPECT_EQ(z, c.expected);
        ASSERT_EQ(uncompressString(z, back), Result::Ok);
        EXPECT_EQ(back, c.input);
    }
}

TEST(LzwCodec, RoundTripsLargeInputsThroughDictionaryResets)
{
    // Text fills the dictionary; the random tail makes the ratio fall, which clears it.
    const std::string mixed = sample("text", 2000000) + sample("noise", 2000000);
    const struct Case {
        const char* name;
        std::string data;
    } cases[] = {{"text", sample("text", 300000)},
                 {"noise", sample("noise", 200000)},
                 {"run", std::string(1000000, 'x')},
                 {"text then noise", mixed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string z, back;
        ASSERT_EQ(compressString(c.data, z), Result::Ok);
        ASSERT_EQ(uncompressString(z, back), Result::Ok);
        EXPECT_TRUE(back == c.data);
    }
}

TEST(LzwCodec, InputInSmallPiecesGivesTheSameBytes)
{
    // Pieces end inside codes, inside groups and right after width changes and CLEAR codes.
    const std::string data = sample("text", 1500000) + sample("noise", 300000, 9);
    std::string z;
    ASSERT_EQ(compressString(data, z), Result::Ok);
    for (u32 step : {1u, 3u, 511u}) {
        SCOPED_TRACE(step);
        TrickleSource plain(data, step), packed(z, step);
        CollectSink zOut, plainOut;
        ASSERT_EQ(LzwCodec::compress(plain, zOut), Result::Ok);
        EXPECT_TRUE(zOut.bytes == z);
        ASSERT_EQ(LzwCodec::uncompress(packed, plainOut), Result::Ok);
        EXPECT_TRUE(plainOut.bytes == data);
    }
}

TEST(LzwCodec, RejectsCorruptStreamsAndStopsCleanlyAtTruncation)
{
    std::string text = sample("text", 50000), z;
    ASSERT_EQ(compressString(text, z), Result::Ok);
    const struct Case {
        const char* name;
        std::string input;
        Result expected;
        std::string output; // checked when not empty
    } cases[] = {
        {"empty", "", Result::TooShort, ""},
        {"two bytes", "\x1F\x9D", Result::TooShort, ""},
        {"bad first byte", "\x1E\x9D\x90\x41\x00", Result::BadMagic, ""},
        {"bad second byte", "\x1F\x8B\x90\x41\x00", Result::BadMagic, ""},
        {"17-bit codes", streamOf({65}, 0x91), Result::UnsupportedWidth, ""},
        {"code beyond dictionary", streamOf({65, 300}), Result::BadCode, ""},
        {"first code not a byte", streamOf({300}), Result::BadCode, ""},
        {"code equal to next free", streamOf({65, 257}), Result::Ok, "AAA"},
        {"9-bit codes never widen", streamOf(std::vector<u32>(300, 65), 0x89), Result::Ok,
         std::string(300, 'A')},
        {"next free code of a full 5-bit dictionary", streamOf({65, 257, 257}, 0x85),
         Result::BadCode, ""},
        {"header only", std::string("\x1F\x9D\x90", 3), Result::Ok, ""},
        {"truncated mid-stream", z.substr(0, z.size() / 2), Result::Ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(uncompressString(c.input, out), c.expected);
        if (!c.output.empty()) {
            EXPECT_EQ(out, c.output);
        }
    }
    std::string half;
    ASSERT_EQ(uncompressString(z.substr(0, z.size() / 2), half), Result::Ok);
    EXPECT_GT(half.size(), 0u);
    EXPECT_EQ(half, text.substr(0, half.size()));
}

TEST(LzwCodec, ReportsARefusingSinkAndAFailingSource)
{
    const std::string text = sample("text", 100000);
    std::string z;
    ASSERT_EQ(compressString(text, z), Result::Ok);
    ASSERT_GT(z.size(), 2000u);
    for (u32 limit : {0u, 100u, 1000u}) {
        SCOPED_TRACE(limit);
        StringSource plain(text), packed(z);
        LimitedSink sink1(limit), sink2(limit);
        EXPECT_EQ(LzwCodec::compress(plain, sink1), Result::OutputFailed);
        EXPECT_EQ(LzwCodec::uncompress(packed, sink2), Result::OutputFailed);
    }
    // Output that fits in one block is written only at the end of the stream.
    const std::string start = text.substr(0, 100);
    StringSource shortText(start);
    LimitedSink refusing(0);
    EXPECT_EQ(LzwCodec::compress(shortText, refusing), Result::FinalOutputFailed);
    for (u32 readable : {0u, 2u, 500u}) {
        SCOPED_TRACE(readable);
        FailingSource plain(text, readable), packed(z, readable);
        NullSink sink1, sink2;
        EXPECT_EQ(LzwCodec::compress(plain, sink1), Result::InputFailed);
        EXPECT_EQ(LzwCodec::uncompress(packed, sink2), Result::InputFailed);
    }
}
