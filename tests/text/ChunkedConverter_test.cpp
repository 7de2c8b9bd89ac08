// A text converted in pieces must come out exactly as the whole text converted at once: for every
// kind of source (multi-byte characters, surrogate pairs, UTF-7 runs, ISO-2022 shift states, Mac
// Arabic runs, byte-order marks), for valid text and for random bytes, whatever the piece sizes.
#include <varnock/text/ChunkedConverter.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/RandomBytes.h"
#include <varnock/text/EncodingConvert.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Latin, Greek, Cyrillic, Arabic with digits, Hangul, kanji, kana (also half-width), an emoji,
// U+FEFF, line breaks.
const std::string kSample =
    "Caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3 \xD0\x9F\xD1\x80\xD0\xB8 \xD8\xB9\xD8\xB1\xD8\xA8 "
    "\xD9\xA1\xD9\xA2 12 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\r\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA"
    "\x9E\xE3\x81\x8B\xE3\x81\xAA \xEF\xBD\xB6\xEF\xBE\x9E \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98"
    "\x80 \xEF\xBB\xBF+x-y\n";

void configure(EncodingConvert& c)
{
    c.setErrorAction(EncodingConvert::kActionDefaultBytes);
    c.setDefaultBytes(reinterpret_cast<const u8*>("?"), 1);
}

std::string whole(int from, int to, const std::string& text)
{
    EncodingConvert c;
    configure(c);
    DataBuffer out;
    c.convert(from, to, reinterpret_cast<const u8*>(text.data()), u32(text.size()), out);
    return bytesOf(out);
}

std::string inPieces(int from, int to, const std::string& text, std::mt19937& rng, u32 maxPiece)
{
    EncodingConvert c;
    configure(c);
    ChunkedConverter chunks(c, from, to);
    DataBuffer out;
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(text.size() - at, 1 + rng() % maxPiece);
        const bool last = at + n == text.size();
        chunks.convert(reinterpret_cast<const u8*>(text.data()) + at, u32(n), last, out);
        at += n;
    } while (at < text.size());
    return bytesOf(out);
}

bool isStateful(int codePage)
{
    return codePage == 50220 || codePage == 50225 || codePage == 65000;
}

size_t firstDifference(const std::string& a, const std::string& b)
{
    if (a == b) return std::string::npos;
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// The sample in the page, as the engine writes it (characters it lacks become "?").
std::string sampleIn(int codePage)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += kSample;
    return whole(65001, codePage, text);
}

} // namespace

TEST(ChunkedConverter, PiecesConvertLikeTheWhole)
{
    const int sources[] = {65001, 1200,  1201,  65005, 65006, 65000, 932,   936,   949,  950,
                           1361,  10001, 51932, 51936, 51949, 50220, 50225, 10004, 1252, 28596};
    const int targets[] = {65001, 1200, 50225, 65000, 932};
    std::mt19937 rng(42);
    for (int from : sources) {
        std::vector<std::string> texts = {sampleIn(from), randomText(3000, u32(from))};
        if (from == 51932)
            texts.push_back(std::string("\x8F\xB0\xA1\xA4\xA2\x8E\xB6", 7) + "\x8F\xA1" + texts[0]);
        if (from == 1200) texts.push_back(std::string("\xFE\xFF", 2) + whole(65001, 1201, kSample));
        if (from == 10004) texts.push_back(std::string(500, '\xB1') + "a" + std::string(9, '\xB2'));
        for (size_t k = 0; k < texts.size(); ++k) {
            const std::string& text = texts[k];
            for (int to : targets) {
                // Random bytes reach a 7-bit target's rewriter as bytes of its carrier, which it
                // pairs by its own rule; only text is compared there.
                if (k == 1 && (to == 50220 || to == 50225)) continue;
                const std::string expected = whole(from, to, text);
                for (u32 maxPiece : {1u, 3u, 17u, 500u}) {
                    std::string got = inPieces(from, to, text, rng, maxPiece);
                    std::string want = expected;
                    if (isStateful(to)) {
                        // Each piece closes the target's shift state: the same text, with more
                        // shift sequences.
                        got = whole(to, 65001, got);
                        want = whole(to, 65001, want);
                    }
                    const size_t at = firstDifference(got, want);
                    ASSERT_EQ(at, std::string::npos)
                        << from << " -> " << to << ", pieces up to " << maxPiece << ", at " << at
                        << ": " << hexSpaced(got.substr(at, 24)) << "/ "
                        << hexSpaced(want.substr(std::min(at, want.size()), 24));
                }
            }
        }
    }
}

TEST(ChunkedConverter, PendingBytesAreKeptForTheNextPiece)
{
    EncodingConvert c;
    ChunkedConverter chunks(c, 65001, 1200);
    DataBuffer out;
    // "é" cut after its first byte: nothing can be converted yet.
    EXPECT_TRUE(chunks.convert(reinterpret_cast<const u8*>("a\xC3"), 2, false, out));
    EXPECT_EQ(bytesOf(out), std::string("a\0", 2));
    EXPECT_EQ(chunks.pendingSize(), 1u);
    EXPECT_TRUE(chunks.convert(reinterpret_cast<const u8*>("\xA9"), 1, true, out));
    EXPECT_EQ(bytesOf(out), std::string("a\0\xE9\0", 4));
    EXPECT_EQ(chunks.pendingSize(), 0u);
    // A cut-off character at the very end stays unconvertible.
    ChunkedConverter cut(c, 65001, 1200);
    DataBuffer rest;
    EXPECT_FALSE(cut.convert(reinterpret_cast<const u8*>("\xE2\x82"), 2, true, rest));
}
