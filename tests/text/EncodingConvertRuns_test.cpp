// The engine's fast runs where they hand over to the careful path: a character that is not ASCII,
// one that is not defined or cannot be encoded, a malformed sequence, a surrogate pair and a
// double-byte code, each at every offset of the 16-byte chunks, across the edge of a block
// (ConvertWriter::kBlock), and in the last bytes of the input, under several error actions, into
// output buffers whose room runs out at those points. The expected output is the text converted
// one character per call and joined: where a run stops must never change what is written.
#include <varnock/text/EncodingConvert.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/ConvertWriter.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace varnock;

namespace {

struct Result {
    bool ok = true;
    std::string bytes;
};

Result convertWith(int action, int from, int to, const std::string& in, const std::string& held,
                   u32 room)
{
    EncodingConvert c;
    c.setErrorAction(action);
    const u8 question = '?';
    c.setDefaultBytes(&question, 1);
    DataBuffer out;
    out.ensureCapacity(u32(held.size()) + room);
    out.append(held.data(), u32(held.size()));
    Result r;
    r.ok = c.convert(from, to, reinterpret_cast<const u8*>(in.data()), u32(in.size()), out);
    r.bytes.assign(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    return r;
}

struct Route {
    int from, to;
    u32 unitBytes;                     // bytes per character of the ASCII filler in the source
    std::vector<std::string> specials; // source characters put among the filler
    std::vector<std::string> tails;    // characters that may only end the input (cut off)
};

std::string utf16(std::initializer_list<u16> units)
{
    std::string s;
    for (u16 u : units) {
        s.push_back(char(u & 0xFF));
        s.push_back(char(u >> 8));
    }
    return s;
}

const std::vector<Route>& routes()
{
    static const std::vector<Route> r = {
        {1252, 65001, 1, {"\xE9", "\x80", "\x81"}, {}},
        {1252, 1200, 1, {"\xE9", "\x80", "\x81"}, {}},
        {37, 65001, 1, {"\x51", "\xFF", "\x4A"}, {}},
        {37, 1200, 1, {"\x51", "\xFF"}, {}},
        {65001,
         1252,
         1,
         {"\xC3\xA9", "\xE2\x82\xAC", "\xD0\x96", "\xF0\x9F\x98\x80", "\xFF"},
         {"\xE2\x82", "\xC3"}},
        {65001,
         37,
         1,
         {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC0\xAF", "\xC2\xA0", "\xC3\xBF",
          "\xC2", "\x80", "\xC4\x80", "\xC1\xBF", "\xE0\x80\xAF"},
         {"\xE2", "\xC2", "\xC3"}},
        {65001,
         1200,
         1,
         {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xFF", "\xC0\xAF",
          "\xE0\x80\xAF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\x80", "\xC3", "\xC2\x80",
          "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80",
          "\xF4\x8F\xBF\xBF", "\xF5\x80\x80\x80"},
         {"\xF0\x9F\x98", "\xE4\xB8", "\xC3", "\xF4\x8F\xBF"}},
        {1200,
         65001,
         2,
         {utf16({0xE9}), utf16({0x4E2D}), utf16({0xD83D, 0xDE00}), utf16({0xD800}),
          utf16({0xDC00})},
         {"\x41"}},
        {1200,
         1252,
         2,
         {utf16({0xE9}), utf16({0x20AC}), utf16({0x416}), utf16({0xD83D, 0xDE00})},
         {}},
        {1200, 37, 2, {utf16({0xE9}), utf16({0x20AC}), utf16({0xD800})}, {}},
        {932, 65001, 1, {"\x82\xA0", "\xB1", "\x85\x40", "\xA0"}, {"\x82"}},
        {932, 1200, 1, {"\x82\xA0", "\xB1", "\x85\x40"}, {"\x82"}},
        {65001, 932, 1, {"\xE3\x81\x82", "\xC3\xA9", "\xEF\xBD\xB1", "\xF0\x9F\x98\x80"}, {}},
        {936, 65001, 1, {"\xD6\xD0", "\x80", "\xFF\xFF"}, {"\xD6"}},
        {65001, 936, 1, {"\xE4\xB8\xAD", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}, {}},
    };
    return r;
}

// The source code of the ASCII letter c on the route's source page.
std::string fillerOf(const Route& r, char c)
{
    if (r.from == 1200) return std::string{c, '\0'};
    if (r.from == 37) {
        const Result e = convertWith(0, 65001, 37, std::string(1, c), "", 0);
        return e.bytes;
    }
    return std::string(1, c);
}

class Expectation {
public:
    Expectation(const Route& r, int action) : m_route(r), m_action(action) {}
    // The text converted one character per call, joined.
    Result of(const std::vector<std::string>& characters)
    {
        Result all;
        for (const std::string& ch : characters) {
            auto it = m_cache.find(ch);
            if (it == m_cache.end())
                it = m_cache.emplace(ch, convertWith(m_action, m_route.from, m_route.to, ch, "", 0))
                         .first;
            all.ok = all.ok && it->second.ok;
            all.bytes += it->second.bytes;
        }
        return all;
    }

private:
    const Route& m_route;
    int m_action;
    std::map<std::string, Result> m_cache;
};

// Filler characters with a special one at index at; NUL now and then among the filler.
std::vector<std::string> textWith(const Route& r, u32 length, u32 at, const std::string& special)
{
    std::vector<std::string> chars;
    for (u32 i = 0; i < length; ++i) {
        if (i == at)
            chars.push_back(special);
        else
            chars.push_back(i % 97 == 50 ? std::string(r.unitBytes, '\0')
                                         : fillerOf(r, char('a' + i % 26)));
    }
    return chars;
}

std::string joined(const std::vector<std::string>& chars)
{
    std::string s;
    for (const std::string& c : chars)
        s += c;
    return s;
}

// Offsets to place a special character at, in characters of the source: every offset of the
// first chunks, both sides of the first block edge, and the end of the text.
std::vector<u32> offsets(u32 length)
{
    std::vector<u32> v;
    for (u32 k = 0; k <= 40; ++k)
        v.push_back(k);
    for (u32 k = ConvertWriter::kBlock - 8; k <= ConvertWriter::kBlock + 8; ++k)
        v.push_back(k);
    for (u32 k = 1; k <= 6; ++k)
        v.push_back(length - k);
    return v;
}

constexpr u32 kLength = ConvertWriter::kBlock + 60;

} // namespace

TEST(EncodingConvertRuns, EveryStopOfAFastRunWritesWhatOneCharacterAtATimeWrites)
{
    // Each route's filler alone first, then a special character at every offset.
    for (const Route& r : routes()) {
        for (int action : {0, 1, 2}) {
            SCOPED_TRACE("route " + std::to_string(r.from) + "->" + std::to_string(r.to) +
                         " action " + std::to_string(action));
            Expectation expect(r, action);
            const std::vector<std::string> plain = textWith(r, kLength, kLength, "");
            const Result alone = convertWith(action, r.from, r.to, joined(plain), "", 0);
            const Result plainExpected = expect.of(plain);
            ASSERT_EQ(alone.ok, plainExpected.ok);
            ASSERT_EQ(alone.bytes, plainExpected.bytes);
            for (const std::string& special : r.specials) {
                for (u32 at : offsets(kLength)) {
                    const std::vector<std::string> chars = textWith(r, kLength, at, special);
                    const Result got = convertWith(action, r.from, r.to, joined(chars), "", 0);
                    const Result want = expect.of(chars);
                    ASSERT_EQ(got.ok, want.ok) << "special at " << at;
                    ASSERT_EQ(got.bytes, want.bytes) << "special at " << at;
                }
            }
            // A character cut off by the end of the input, after every length of filler near
            // the end of a chunk or a block.
            for (const std::string& tail : r.tails) {
                for (u32 length : {1u, 15u, 16u, 17u, 31u, ConvertWriter::kBlock - 1,
                                   ConvertWriter::kBlock, ConvertWriter::kBlock + 1}) {
                    std::vector<std::string> chars = textWith(r, length, length, "");
                    chars.push_back(tail);
                    const Result got = convertWith(action, r.from, r.to, joined(chars), "", 0);
                    const Result want = expect.of(chars);
                    ASSERT_EQ(got.ok, want.ok) << "tail after " << length;
                    ASSERT_EQ(got.bytes, want.bytes) << "tail after " << length;
                }
            }
        }
    }
}

TEST(EncodingConvertRuns, OutputRoomRunningOutAtTheEdgesOfABlock)
{
    // The output buffer holds a few bytes already and has room for a given number more: the
    // writer must grow it at every point where a block or a character needs more.
    const std::string held = "xyz";
    for (const Route& r : routes()) {
        SCOPED_TRACE("route " + std::to_string(r.from) + "->" + std::to_string(r.to));
        Expectation expect(r, 1);
        const std::vector<std::string> chars =
            textWith(r, kLength, ConvertWriter::kBlock - 1, r.specials[0]);
        const Result want = expect.of(chars);
        for (u32 room :
             {0u, 1u, 2u, 15u, 16u, 17u, ConvertWriter::kBlock - 1, ConvertWriter::kBlock,
              ConvertWriter::kBlock * 2 + 3, ConvertWriter::kMaxRoom - 1, ConvertWriter::kMaxRoom,
              u32(want.bytes.size()) - 1, u32(want.bytes.size()), u32(want.bytes.size()) + 1}) {
            const Result got = convertWith(1, r.from, r.to, joined(chars), held, room);
            ASSERT_EQ(got.ok, want.ok) << "room " << room;
            ASSERT_EQ(got.bytes, held + want.bytes) << "room " << room;
        }
    }
}

namespace {

// Text that mixes the characters of pieces pseudo-randomly (the same for every call), with a
// special one at index at.
std::vector<std::string> mixedTextWith(const std::vector<std::string>& pieces, u32 length, u32 at,
                                       const std::string& special)
{
    std::vector<std::string> chars;
    u32 x = 99;
    for (u32 i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        chars.push_back(i == at ? special : pieces[(x >> 16) % pieces.size()]);
    }
    return chars;
}

struct MixedRoute {
    int from, to;
    std::vector<std::string> pieces;   // the characters of the text
    std::vector<std::string> specials; // put among them at every offset
};

} // namespace

TEST(EncodingConvertRuns, MixedTextAroundEveryStopWritesWhatOneCharacterAtATimeWrites)
{
    // Text whose characters change length all the time (the UTF-8 window decoder) or mix ASCII
    // with the page's other letters (the chunks of the EBCDIC page), with malformed, cut-off and
    // unconvertible characters right after a fast run, at every offset of the first windows and
    // chunks and both sides of a block edge.
    const std::vector<MixedRoute> routes = {
        {65001,
         1200,
         {"a", " ", "\xC3\xA9", "\xD0\x96", "\xCE\xA9", "\xE4\xB8\xAD", "\xEA\xB0\x80",
          "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"},
         {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF",
          "\x80", "\xBF", "\xC3", "\xFF", "\xF8\x88\x80\x80\x80"}},
        {65001,
         37,
         {"a", "b", " ", "1", "\xC3\xA9", "\xC3\x9F", "\xC2\xA0", "\xC2\xBF"},
         {"\xE2\x82\xAC", "\xC4\x80", "\xC3", "\x80", "\xC1\xBF", "\xF0\x9F\x98\x80",
          "\xE0\x80\xAF", std::string(1, '\0')}},
        {37,
         65001,
         {"\x81", "\x82", "\xC1", "\x40", "\xF1", "\x51", "\x4A", "\xFF", "\x9F"},
         {std::string(1, '\0'), "\x25", "\x0D"}},
        {37,
         1200,
         {"\x81", "\x82", "\xC1", "\x40", "\xF1", "\x51", "\x4A"},
         {"\xFF", std::string(1, '\0')}},
    };
    for (const MixedRoute& m : routes) {
        const Route r{m.from, m.to, 1, m.specials, {}};
        for (int action : {0, 1, 2}) {
            SCOPED_TRACE("route " + std::to_string(m.from) + "->" + std::to_string(m.to) +
                         " action " + std::to_string(action));
            Expectation expect(r, action);
            for (const std::string& special : m.specials)
                for (u32 at : offsets(kLength)) {
                    const std::vector<std::string> chars =
                        mixedTextWith(m.pieces, kLength, at, special);
                    const Result got = convertWith(action, m.from, m.to, joined(chars), "", 0);
                    const Result want = expect.of(chars);
                    ASSERT_EQ(got.ok, want.ok) << "special at " << at;
                    ASSERT_EQ(got.bytes, want.bytes) << "special at " << at;
                }
        }
    }
}
