// RFC 2047 encoded words: the Q form, single words, words of whole characters within 75
// characters, and decoding of words inside header text (malformed words, adjacent words,
// address lists).
#include <varnock/text/ContentCoding.h>

#include "support/BufferText.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/EncodingConvert.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::bytesOf;

namespace {

std::string str(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// The buffer is decoded in place, so the copy made here leaves the caller's text untouched for
// later comparison.
std::string decodeUtf8(const std::string& text)
{
    StringBuffer sb(text.data(), unsigned(text.size()));
    ContentCoding().decodeRfc2047ToUtf8(sb);
    return str(sb);
}

using Encoder = void (ContentCoding::*)(const void*, u32, const char*, StringBuffer&) const;

// The charset is passed on as it is, null included; one case below relies on that.
std::string encodeWith(Encoder encoder, const std::string& data, const char* charset)
{
    StringBuffer out;
    (ContentCoding().*encoder)(data.data(), u32(data.size()), charset, out);
    return str(out);
}

// The encoded words of a header text (between separators of white space).
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(" \t\r\n", start);
        // Without this, the last word would set start to npos + 1, which wraps to 0, and the loop
        // would begin again from the front.
        if (end == std::string::npos) end = text.size();
        // Adjacent separators give an empty stretch that is skipped: in "a\r\n\tb" the break
        // characters at 1, 2 and 3 add nothing, and the result is "a" and "b".
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool isValidUtf8(const std::string& s)
{
    // Only the return value of the conversion counts; the converted units are thrown away.
    DataBuffer units;
    return EncodingConvert().convert(65001, 1200, reinterpret_cast<const u8*>(s.data()),
                                     u32(s.size()), units);
}

// Every word well formed, at most 75 characters, and decodable on its own into whole characters
// (checked by decoding each word alone back to valid UTF-8 of the input).
void expectWholeWords(const std::string& encoded, const std::string& utf8, const char* what)
{
    // Finding each decoded word somewhere in the input would not notice a word that is missing,
    // repeated or out of order. Joining them all and comparing with the input does.
    std::string joined;
    for (const std::string& w : wordsOf(encoded)) {
        EXPECT_LE(w.size(), 75u) << what << ": " << w;
        EXPECT_EQ(w.rfind("=?", 0), 0u) << what << ": " << w;
        const std::string alone = decodeUtf8(w);
        // Text that is not a well-formed word comes back unchanged, so a result equal to the word
        // means it was not decoded.
        EXPECT_NE(alone, w) << what << ": decodes";
        EXPECT_TRUE(isValidUtf8(alone)) << what << ": whole characters in " << w;
        EXPECT_NE(utf8.find(alone), std::string::npos) << what << ": " << w;
        joined += alone;
    }
    EXPECT_EQ(joined, utf8) << what;
    // Decoding the whole text at once also checks that the separators between the words disappear.
    EXPECT_EQ(decodeUtf8(encoded), utf8) << what;
}

} // namespace

TEST(EncodedWords, QText)
{
    // A space becomes "_", so a real underscore has to be written =5F or it would read back as a
    // space. Escapes use upper-case hex: "a b=c?" gives a_b, then =3D for the equals sign, c, and
    // =3F for the question mark.
    struct Case {
        std::string data, encoded;
    } cases[] = {
        {"a b=c?", "a_b=3Dc=3F"},
        {"Hello-World!*+/", "Hello-World!*+/"},
        // Phrase specials never stand as themselves inside a word.
        {"<x@y>, \"q\"; (c):.", "=3Cx=40y=3E=2C_=22q=22=3B_=28c=29=3A=2E"},
        {"_\t\x7F\x80\xE9", "=5F=09=7F=80=E9"},
    };
    for (const Case& c : cases) {
        u32 length = 0;
        char* text = ContentCoding::encodeQ(c.data.data(), u32(c.data.size()), &length);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, length), c.encoded);
        std::free(text);
    }
    // The length starts at 7 so that the check for 0 proves encodeQ writes it even when it returns
    // null for empty data. A null length pointer also yields null, though there is a byte to
    // encode.
    u32 length = 7;
    EXPECT_EQ(ContentCoding::encodeQ("x", 0, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ContentCoding::encodeQ("x", 1, nullptr), nullptr);
}

TEST(EncodedWords, QDecoding)
{
    // Broken escapes such as "=4" at the end or "=zz" stay as text. A raw space, "?" and the
    // control bytes 01 and 85 are dropped, while A0 is kept.
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"a_b=3Dc", "a b=c"},
        {"=3d", "="},
        {"caf=e9", "caf\xE9"},
        {"a b", "ab"},
        {"x=4", "x=4"},
        {"=zz", "=zz"},
        {"a?b\x01\x85\xA0", "ab\xA0"},
        {"=C3=A9=c3=a9", "\xC3\xA9\xC3\xA9"},
    };
    for (const Case& c : cases) {
        u32 length = 0;
        u8* block = ContentCoding::decodeQ(c.text.data(), int(c.text.size()), &length);
        ASSERT_NE(block, nullptr) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), c.bytes) << c.text;
        // A zero byte follows the counted bytes, so the block can also be read as a C string.
        EXPECT_EQ(block[length], 0);
        std::free(block);
    }
    // A length of 0 means the text runs to its terminator, so all six characters are read and give
    // "AB". Here the length pointer may be null, unlike in encodeQ.
    u8* block = ContentCoding::decodeQ("=41=42", 0, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(block), "AB");
    std::free(block);
    EXPECT_EQ(ContentCoding::decodeQ("", 0, nullptr), nullptr);
    EXPECT_EQ(ContentCoding::decodeQ(nullptr, 3, nullptr), nullptr);
}

TEST(EncodedWords, SingleWordsAndTheChoiceOfForm)
{
    // A null encoder stands for encodeRfc2047, which chooses the form itself. Text that already
    // looks encoded passes through unless it holds a line break or 8-bit bytes; then the whole of
    // it is escaped, the line break as =0D=0A, so it stays on one header line. For B words the
    // cases pin the limit between 23 bytes, one word, and 24, two words joined by CR LF and a tab.
    struct Case {
        const char* what;
        Encoder encoder;
        std::string data;
        const char* charset;
        std::string expected;
    } cases[] = {
        {"Q word", nullptr, "Hello", "utf-8", "=?utf-8?Q?Hello?="},
        {"B word for Japanese", nullptr, "\x1B$B$\"\x1B(B", "ISO-2022-JP",
         "=?ISO-2022-JP?B?GyRCJCIbKEI=?="},
        {"label kept as given", nullptr, "x", "Utf-8", "=?Utf-8?Q?x?="},
        {"looks encoded: kept", nullptr, "=?utf-8?q?x?=", "utf-8", "=?utf-8?q?x?="},
        {"looks encoded but carries a line break: encoded", nullptr, "=?utf-8?q?x?=\r\nBcc: a@b",
         "utf-8", "=?utf-8?Q?=3D=3Futf-8=3Fq=3Fx=3F=3D=0D=0ABcc=3A_a=40b?="},
        {"looks encoded but 8-bit: encoded", nullptr, "?B? \xE9", "iso-8859-1",
         "=?iso-8859-1?Q?=3FB=3F_=E9?="},
        {"null charset writes nothing", nullptr, "x", nullptr, ""},
        {"B words: short data is one word", &ContentCoding::encodeBWords, std::string(23, 'a'),
         "utf-8", "=?utf-8?B?YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWE=?="},
        {"B words: 24 bytes are two words of 12", &ContentCoding::encodeBWords,
         std::string(24, 'a'), "utf-8",
         "=?utf-8?B?YWFhYWFhYWFhYWFh?=\r\n\t=?utf-8?B?YWFhYWFhYWFhYWFh?="},
        {"Q words: 34 bytes are one word", &ContentCoding::encodeQWords, std::string(34, 'a'),
         "utf-8", "=?utf-8?Q?" + std::string(34, 'a') + "?="},
    };
    for (const Case& c : cases) {
        std::string out;
        if (c.encoder) {
            out = encodeWith(c.encoder, c.data, c.charset);
        } else {
            out = encodeWith(&ContentCoding::encodeRfc2047, c.data, c.charset);
        }
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // Both calls append to the same buffer and add no separator, so the two words stand directly
    // against each other. The label is written without checking that it names a charset.
    StringBuffer one;
    ContentCoding::encodeQWord("a b", 3, "8bit", one);
    ContentCoding::encodeBWord("ab", 2, "x", one);
    EXPECT_EQ(str(one), "=?8bit?Q?a_b?==?x?B?YWI=?=");
}

TEST(EncodedWords, LongTextIsWordsOfWholeCharactersWithin75)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string mixed;
    // Each round adds characters of 1, 2, 4 and 3 bytes, 10 in all, so the text is 200 bytes long.
    // A plain cut after 12 bytes would fall inside the second round's two-byte character.
    for (int i = 0; i < 20; ++i)
        mixed += "a\xC3\xA9" + emoji + "\xE6\x97\xA5";
    struct Case {
        const char* what;
        Encoder encoder;
        std::string utf8;
        const char* charset;
        bool folded;
    } cases[] = {
        {"B words, UTF-8 with supplementary characters", &ContentCoding::encodeBWords, mixed,
         "utf-8", true},
        {"Q words, UTF-8 with supplementary characters", &ContentCoding::encodeQWords, mixed,
         "utf-8", true},
        {"Q words, short data whose one word would pass 75", &ContentCoding::encodeQWords,
         [] {
             std::string s;
             // These 22 bytes are fewer than the 34 that fit one word as plain letters, but each
             // byte needs three characters: 66, plus 10 for "=?utf-8?Q?" and 2 for "?=", makes 78.
             for (int i = 0; i < 11; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         "utf-8", true},
        {"Q words of escapes only", &ContentCoding::encodeQWords,
         [] {
             std::string s;
             // The 60 bytes take 180 characters as escapes. A word has 63 characters of room after
             // its 12 of framing, which is 21 escapes or ten whole characters, so at least three
             // words are needed.
             for (int i = 0; i < 30; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         "utf-8", true},
        {"one long Q word split by spaces", &ContentCoding::encodeRfc2047, mixed, "utf-8", false},
        {"long label", &ContentCoding::encodeBWords, mixed, "unicode-2-0-utf-8", true},
    };
    for (const Case& c : cases) {
        const std::string out = encodeWith(c.encoder, c.utf8, c.charset);
        // With a single word the case would say nothing about where the text is cut.
        EXPECT_GT(wordsOf(out).size(), 1u) << c.what;
        // Folded output separates words by CR LF and a tab and must hold no space; the other form
        // must hold no line break.
        EXPECT_EQ(out.find(c.folded ? " " : "\r\n"), std::string::npos) << c.what;
        expectWholeWords(out, c.utf8, c.what);
    }
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // string is not replaced again. The searched string must not be empty, or it would be found at
    // every position without end.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

TEST(EncodedWords, WordsInAStatefulCharsetCloseOnTheirOwn)
{
    // Japanese text: every word ends in its charset's initial state, so it reads on its own, also
    // when the text came in another form of the charset than the one the words are written in.
    const std::string utf8 =
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
        "\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
        "abc\xE6\x97\xA5\xE6\x9C\xAC";
    StringBuffer jis(utf8.data(), unsigned(utf8.size()));
    // The buffer is converted in place, so from here on it holds the escape-switched form and utf8
    // remains the reference.
    jis.convertEncoding(65001, 50220);
    // The older JIS escapes (JIS C 6226 and JIS X 0201 Roman) that mail from older programs has.
    const std::string oldJis =
        replaceAll(replaceAll(str(jis), "\x1B$B", "\x1B$@"), "\x1B(B", "\x1B(J");
    // Guards the setup: if the replaced escapes did not occur, the older form would equal the
    // newer one and its case would test nothing new.
    ASSERT_NE(oldJis, str(jis));
    // UTF-7 with the letters inside the base64 run too (as Python's codec reads it).
    const std::string utf7 = "+AGEAYgBjZeVnLIqeMG4wxjCtMLkwyDBnMFkwAg-abc+ZeVnLA-";
    // The letters abc occur twice in the input, first within the base64 run and later as plain
    // characters between two runs. Both have to come out alike.
    const std::string utf7Text =
        "abc\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82"
        "\xB9\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
        "abc\xE6\x97\xA5\xE6\x9C\xAC";
    // A null closing means the charset has no escape sequence to look for. The older escapes
    // expect the same closing as the newer ones, because the words are written in the newer form.
    const struct {
        const char* what;
        std::string bytes;
        const char* charset;
        std::string utf8;
        const char* closing;
    } cases[] = {
        {"ISO-2022-JP", str(jis), "iso-2022-jp", utf8, "\x1B(B"},
        {"ISO-2022-JP, older escapes", oldJis, "iso-2022-jp", utf8, "\x1B(B"},
        {"UTF-7, letters in base64", utf7, "utf-7", utf7Text, nullptr},
    };
    for (const auto& c : cases) {
        for (Encoder encoder : {&ContentCoding::encodeBWords, &ContentCoding::encodeQWords}) {
            const std::string out = encodeWith(encoder, c.bytes, c.charset);
            ASSERT_GT(wordsOf(out).size(), 1u) << c.what;
            for (const std::string& w : wordsOf(out)) {
                StringBuffer one(w.data(), unsigned(w.size()));
                DataBuffer raw;
                // The raw form keeps the bytes in the word's own charset, so the escapes are still
                // there to inspect; after conversion to UTF-8 they would be gone.
                ContentCoding().decodeRfc2047Raw(one, raw);
                const std::string bytes = bytesOf(raw);
                const size_t lastEscape = bytes.rfind('\x1B');
                // The last escape in a word decides the state it ends in. If a word stopped in the
                // Japanese set, its last escape would be the opening one and the comparison would
                // fail. A word without escapes never left the initial state.
                if (c.closing && lastEscape != std::string::npos) {
                    EXPECT_EQ(bytes.substr(lastEscape, 3), c.closing) << c.what << ": " << w;
                }
            }
            expectWholeWords(out, c.utf8, c.what);
        }
    }
}

TEST(EncodedWords, UnreadableBytesAreNotLost)
{
    // Bytes that are not UTF-8 under a UTF-8 label are cut as bytes and come back as they were.
    std::string bytes;
    // The values 80 to BB are all UTF-8 continuation bytes with no lead byte before them, so no
    // whole character exists to cut at.
    for (int i = 0; i < 60; ++i)
        bytes += char(0x80 + i);
    const std::string out = encodeWith(&ContentCoding::encodeQWords, bytes, "utf-8");
    StringBuffer sb(out.data(), unsigned(out.size()));
    DataBuffer raw;
    ContentCoding().decodeRfc2047Raw(sb, raw);
    // The comparison is made on raw bytes, since the point is that each byte survives, not that it
    // can be converted.
    EXPECT_EQ(bytesOf(raw), bytes);
    for (const std::string& w : wordsOf(out))
        EXPECT_LE(w.size(), 75u);
}

TEST(EncodedWords, DecodingHeaderText)
{
    struct Case {
        std::string text, utf8;
    } cases[] = {
        {"=?utf-8?B?w6k=?= x", "\xC3\xA9 x"},
        {"=?iso-8859-1?Q?caf=E9?=", "caf\xC3\xA9"},
        {"=?iso-8859-1?q?caf=e9?=", "caf\xC3\xA9"},
        {"=?UTF-8?b?w6k?=", "\xC3\xA9"},
        // White space between adjacent words goes, white space next to text stays.
        {"=?utf-8?Q?a?= =?utf-8?Q?b?=", "ab"},
        {"=?utf-8?Q?a?=\r\n\t=?utf-8?Q?b?=", "ab"},
        {"=?utf-8?Q?a?= =?iso-8859-1?Q?=E9?=", "a\xC3\xA9"},
        {"pre =?utf-8?Q?a?= mid =?utf-8?Q?b?= post", "pre a mid b post"},
        // A character split across two words is whole again.
        {"=?utf-8?Q?=E2=82?= =?utf-8?Q?=AC?=", "\xE2\x82\xAC"},
        {"=?utf-8?B?4oI=?= =?utf-8?B?rA==?=", "\xE2\x82\xAC"},
        // Malformed words are text, and decoding goes on after them.
        {"x =?utf-8?Q?abc", "x =?utf-8?Q?abc"},
        {"a =? b", "a =? b"},
        {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
        {"=??Q?abc?=", "=??Q?abc?="},
        {"=?utf-8?Q?a\r\nb?=", "=?utf-8?Q?a\r\nb?="},
        {"=?bad =?utf-8?Q?ok?=", "=?bad ok"},
        {"=?utf-8?Q?a?= =?bad =?utf-8?Q?b?=", "a =?bad b"},
        // Charsets: unknown keeps the bytes, "8bit" is UTF-8, a language suffix is ignored.
        {"=?x-unknown?Q?=E9?=", "\xE9"},
        {"=?8bit?Q?=C3=A9?=", "\xC3\xA9"},
        {"=?utf-8*en?Q?hi?=", "hi"},
        {"=?utf-8?Q?"
         "?=",
         ""},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeUtf8(c.text), c.utf8) << c.text;

    // Raw decoding appends, so the "[" already in the buffer stays in front. E9 remains one byte,
    // the unknown charset x does no harm, and the space between the two words goes. The expected
    // length of 17 is given because the literal holds a NUL.
    StringBuffer in("=?iso-8859-1?Q?caf=E9?= =?x?B?AAE=?= and =?bad");
    DataBuffer raw;
    raw.append("[", 1);
    ContentCoding().decodeRfc2047Raw(in, raw);
    EXPECT_EQ(bytesOf(raw), std::string("[caf\xE9\0\x01 and =?bad", 17));
}

TEST(EncodedWords, DecodedAddressTextAddsNoDelimiters)
{
    // Delimiters that come out of an encoded word are replaced by names such as _COMMA_, so they
    // cannot be taken for address syntax. Those standing in the plain text stay, as in "Doe, John
    // <j@x>", and do not set the flag.
    struct Case {
        std::string text, decoded;
        bool protectedAny;
    } cases[] = {
        {"=?utf-8?Q?Doe,_John?=", "Doe_COMMA_ John", true},
        {"Doe, John <j@x>", "Doe, John <j@x>", false},
        {"=?utf-8?Q?a=40evil.com_=3Cb=40c=3E?= <d@e>", "a_AT_evil.com _LT_b_AT_c_GT_ <d@e>", true},
        {"=?utf-8?B?IiI7Ig==?=", "_QUOTE__QUOTE__SEMICOLON__QUOTE_", true},
        {"=?utf-8?Q?J=C3=B6rg?= <j@x>", "J\xC3\xB6rg <j@x>", false},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.text.c_str());
        // The flag starts as the opposite of what is expected, so a call that leaves it unwritten
        // fails.
        bool protectedAny = !c.protectedAny;
        ContentCoding().decodeRfc2047Addresses(sb, &protectedAny);
        EXPECT_EQ(str(sb), c.decoded) << c.text;
        EXPECT_EQ(protectedAny, c.protectedAny) << c.text;
    }
    // The reverse step turns all six names back into their characters, in place.
    StringBuffer name("a_AT_b _LT_x_GT_ _QUOTE_q_QUOTE__COMMA__SEMICOLON_");
    ContentCoding::restoreAddressDelimiters(name);
    EXPECT_EQ(str(name), "a@b <x> \"q\",;");
}

TEST(EncodedWords, TextOfManyUnclosedWordsIsReadOnce)
{
    // Every "=?" opens a word that no "?=" closes: all of it is literal text. Each failed word
    // must not send the scanner over the rest of the text again (a megabyte would take hours).
    const std::string pieces[] = {"=?a?Q?x", "=?utf-8?B?w6k", "=?x?Q?a\r\n"};
    for (const std::string& piece : pieces) {
        std::string text;
        // The seven-character piece is repeated 142858 times. Reading on to the end from each
        // opening would cost about 7 times 10 to the 10th byte steps, against a million for a
        // single pass.
        while (text.size() < 1000000)
            text += piece;
        EXPECT_EQ(decodeUtf8(text), text) << piece;
        // The raw decoder is a separate entry point, so it gets the same long text and must also
        // return it unchanged.
        StringBuffer in(text.data(), unsigned(text.size()));
        DataBuffer raw;
        ContentCoding().decodeRfc2047Raw(in, raw);
        EXPECT_EQ(bytesOf(raw), text) << piece;
        // A word that is closed after all still decodes, after the text before it.
        EXPECT_EQ(decodeUtf8(text + "\r\n=?utf-8?Q?ok?="), text + "\r\nok") << piece;
    }
}
