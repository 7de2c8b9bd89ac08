/*
 * Checks the Base64 and quoted-printable coders against literal expected texts and by round trips.
 * Small helpers turn raw results into strings: the encoding ones build a fresh coder per call, so
 * no line length carries over, and the decoding ones copy the returned block, check a zero byte
 * behind the data and free the block. The tests walk tables of cases through these helpers, and
 * call the coder directly where null arguments, buffers or the bytes behind the data matter.
 */
#include <varnock/text/ContentCoding.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace varnock;

namespace {

std::string str(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// A lineLength of 0 leaves the coder at its default and is not passed on as a setting.
std::string encode(const std::string& data, int lineLength = 0, bool unbroken = false)
{
    ContentCoding cc;
    if (lineLength) cc.setLineLength(lineLength);
    StringBuffer out;
    if (unbroken)
        cc.encodeBase64NoCrLf(data.data(), static_cast<u32>(data.size()), out);
    else
        cc.encodeBase64(data.data(), static_cast<u32>(data.size()), out);
    return str(out);
}

// Result of a decoder as bytes, with the two bytes it promises after the data checked.
struct Decoded {
    // Keeps a null result apart from an empty block: "====" decodes to a block of length 0, while
    // an empty text gives null.
    bool isNull;
    std::string bytes;
};

// Takes ownership of the block: it is copied and then freed, so callers hold no raw pointer. For a
// null block the length is not looked at.
Decoded takeBlock(u8* block, u32 length)
{
    if (!block) return {true, ""};
    std::string bytes(reinterpret_cast<const char*>(block), length);
    // block[length] may hold leftover bits, so it is not checked here. The block must therefore be
    // at least length + 2 bytes long.
    EXPECT_EQ(block[length + 1], 0) << "the byte after the leftover bits";
    std::free(block);
    return {false, bytes};
}

Decoded decodeChecked(const std::string& text, bool* ok)
{
    // The start value is one that no case expects, so a length the decoder failed to set would not
    // pass for a right one.
    u32 length = 99;
    u8* block =
        ContentCoding::decodeBase64Checked(text.data(), static_cast<u32>(text.size()), &length, ok);
    return takeBlock(block, length);
}

Decoded decodeLenient(const std::string& text)
{
    u32 length = 99;
    u8* block = ContentCoding::decodeBase64(text.data(), static_cast<u32>(text.size()), &length);
    return takeBlock(block, length);
}

std::string encodeQp(const std::string& data, int lineLength = 0)
{
    ContentCoding cc;
    if (lineLength) cc.setLineLength(lineLength);
    StringBuffer out;
    cc.encodeQuotedPrintable(data.data(), static_cast<u32>(data.size()), out);
    return str(out);
}

Decoded decodeQp(const std::string& text)
{
    u32 length = 99;
    u8* block =
        ContentCoding::decodeQuotedPrintable(text.data(), static_cast<u32>(text.size()), &length);
    if (!block) return {true, ""};
    std::string bytes(reinterpret_cast<const char*>(block), length);
    // Quoted-printable leaves no leftover bits, so the zero byte stands directly behind the data.
    // That is one place earlier than in takeBlock, which is why this helper does not use it.
    EXPECT_EQ(block[length], 0);
    std::free(block);
    return {false, bytes};
}

// Repeatable test data: 11, 48, 85 and so on. As 37 is odd, the sequence runs through all 256 byte
// values before it repeats.
std::string bytesUpTo(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    return s;
}

} // namespace

TEST(ContentCoding, Rfc4648Vectors)
{
    struct Case {
        const char* data;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const std::string data = c.data;
        // The line-breaking encoder closes its last line with CR LF as well, but writes nothing at
        // all for empty input.
        const std::string lined = *c.encoded ? std::string(c.encoded) + "\r\n" : "";
        EXPECT_EQ(encode(data), lined);
        EXPECT_EQ(encode(data, 0, true), c.encoded);

        ContentCoding cc;
        // 7 is not the encoded length of any vector, and the empty input must set it to 0 although
        // it returns null.
        u32 length = 7;
        char* text = cc.encodeBase64Alloc(data.data(), static_cast<u32>(data.size()), &length);
        char* text2 = ContentCoding::encodeBase64AllocStatic(
            data.data(), static_cast<u32>(data.size()), &length);
        if (data.empty()) {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(text2, nullptr);
            EXPECT_EQ(length, 0u);
        } else {
            ASSERT_NE(text, nullptr);
            ASSERT_NE(text2, nullptr);
            // The string comparison needs a terminating NUL behind the text; the reported length
            // does not count it.
            EXPECT_STREQ(text, c.encoded);
            EXPECT_STREQ(text2, c.encoded);
            EXPECT_EQ(length, std::string(c.encoded).size());
        }
        // free accepts null, so the empty case needs no branch of its own.
        std::free(text);
        std::free(text2);

        bool ok = false;
        // The empty vector decodes to null, which the helper turns into empty bytes, so the same
        // comparison fits it.
        const Decoded d = decodeChecked(c.encoded, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(d.bytes, data);
        EXPECT_EQ(decodeLenient(c.encoded).bytes, data);
    }
}

TEST(ContentCoding, Base64LineLayout)
{
    const std::string line72(72, 'x');
    struct Case {
        int inputBytes;
        int lineLength;
        std::string lineShape; // line lengths, one character per line: '*' = full line
        int lastLine;          // characters on the last non-empty line
        bool emptyLastLine;
    };
    // A row read through: 55 bytes at the default length fill one line of 72 characters with the
    // first 54, and the last byte makes four more, padding included, on a second line.
    const Case cases[] = {
        {3, 0, "", 4, false},    {54, 0, "", 72, true},  {55, 0, "*", 4, false},
        {108, 0, "*", 72, true}, {57, 76, "", 76, true}, {58, 76, "*", 4, false},
        {9, 4, "", 12, true},    {10, 4, "*", 4, false}, {8, 73, "", 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputBytes);
        const std::string out = encode(bytesUpTo(c.inputBytes), c.lineLength);
        // Settings below 10 count as 10, and the width is then rounded up to a multiple of 4,
        // since groups of four characters are not split: 4 becomes 10 and then 12, 73 becomes 76,
        // and 76 stays.
        int fullWidth = c.lineLength ? ((c.lineLength < 10 ? 10 : c.lineLength) + 3) / 4 * 4 : 72;
        std::string expectedLengths;
        size_t pos = 0;
        std::string got;
        // Collects the line lengths as text, so 55 bytes at the default length give "72,4,". An
        // empty line adds "0,".
        while (pos < out.size()) {
            size_t crlf = out.find("\r\n", pos);
            ASSERT_NE(crlf, std::string::npos) << "every line ends with CR LF";
            got += std::to_string(crlf - pos) + ",";
            pos = crlf + 2;
        }
        std::string want;
        for (char ch : c.lineShape) {
            (void)ch;
            want += std::to_string(fullWidth) + ",";
        }
        want += std::to_string(c.lastLine) + ",";
        // When the data ends exactly at a full line, a further CR LF follows: 54 bytes give
        // "72,0,".
        if (c.emptyLastLine) want += "0,";
        EXPECT_EQ(got, want);
        EXPECT_EQ(out.find('\r'), out.find("\r\n"));

        bool ok = false;
        EXPECT_EQ(decodeChecked(out, &ok).bytes, bytesUpTo(c.inputBytes));
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(encode(std::string(1, '\0')), "AA==\r\n");
    EXPECT_EQ(encode("ab", 0, true), "YWI=");
    EXPECT_EQ(encode(bytesUpTo(3000), 0, true).find('\n'), std::string::npos);
}

TEST(ContentCoding, EstimateIsRoomEnough)
{
    ContentCoding cc;
    EXPECT_EQ(cc.estimateBase64Size(0), 3u + 0 + 3);
    EXPECT_EQ(cc.estimateBase64Size(54), 93u + 2 + 3);
    cc.setLineLength(4);
    EXPECT_EQ(cc.getLineLength(), 10);
    cc.setLineLength(2000);
    EXPECT_EQ(cc.getLineLength(), 2000);
    for (int lineLength : {10, 72}) {
        cc.setLineLength(lineLength);
        for (int n = 1; n < 400; n += 7) {
            // The helper uses its own coder, so it must be given the same line length that the
            // estimate was made with.
            const std::string out = encode(bytesUpTo(n), lineLength);
            // The comparison is strict, so at least one byte stays free behind the text. Steps of
            // 7 make n leave remainders 1, 2 and 0 modulo 3 in turn, which covers each padding.
            EXPECT_LT(out.size(), cc.estimateBase64Size(static_cast<u32>(n)));
        }
    }
}

TEST(ContentCoding, Base64Decoders)
{
    struct Case {
        std::string text;
        bool checkedOk;
        std::string checked; // result of the checked decoder when ok
        std::string lenient;
    };
    // Both decoders stop at "=" or NUL and pass over blanks and line ends. In "YW*j" the lenient
    // one drops the "*" and reads "YWj" as 18 bits: "a", "h" and two bits left over. A lone "Y"
    // has 6 bits, too few for a byte, yet is accepted with an empty result.
    const Case cases[] = {
        {"YW Jj\r\n", true, "abc", "abc"},
        {"\tY\nW\rJ j", true, "abc", "abc"},
        {"YWJj=YWJj", true, "abc", "abc"},
        {std::string("YWJj\0YWJj", 9), true, "abc", "abc"},
        {"YWJ", true, "ab", "ab"},
        {"YW", true, "a", "a"},
        {"Y", true, "", ""},
        {"====", true, "", ""},
        // Characters outside the alphabet: the checked decoder refuses them, the lenient one
        // passes over them instead of turning them into data.
        {"YW*j", false, "", "ah"},
        {"YW-j", false, "", "ah"},
        {"YW_J.j", false, "", "abc"},
        {"YWJj\xC3\xA9YWJj", false, "", "abcabc"},
        {"YW\x7FJj", false, "", "abc"},
        {"!YWJj", false, "", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected answer, so the decoder has to write the flag
        // itself.
        bool ok = !c.checkedOk;
        const Decoded checked = decodeChecked(c.text, &ok);
        EXPECT_EQ(ok, c.checkedOk);
        // A refused text gives null, while an accepted one gives a block even when no byte came
        // out of it.
        EXPECT_EQ(checked.isNull, !c.checkedOk);
        if (c.checkedOk) {
            EXPECT_EQ(checked.bytes, c.checked);
        }
        EXPECT_EQ(decodeLenient(c.text).bytes, c.lenient);
    }

    // Null and empty arguments.
    bool ok = false;
    u32 length = 5;
    // A null text counts as empty input: the result is null, but ok is true and the length 0. With
    // nowhere to store the length, the call below fails and ok is false.
    EXPECT_EQ(ContentCoding::decodeBase64Checked(nullptr, 4, &length, &ok), nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ContentCoding::decodeBase64Checked("YWJj", 4, nullptr, &ok), nullptr);
    EXPECT_FALSE(ok);
    length = 5;
    EXPECT_EQ(ContentCoding::decodeBase64("YWJj", 0, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ContentCoding::decodeBase64("YWJj", 4, nullptr), nullptr);
}

TEST(ContentCoding, LeftoverBitsFollowTheData)
{
    // "YWK" carries 18 bits: two bytes and two leftover bits (10) in the byte after them.
    u32 length = 0;
    u8* block = ContentCoding::decodeBase64("YWK", 3, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 2u);
    // The two bits fill the byte from the top, so 10 becomes 10000000, which is 0x80.
    EXPECT_EQ(block[2], 0x80);
    EXPECT_EQ(block[3], 0);
    std::free(block);
}

TEST(ContentCoding, Base64IntoBuffers)
{
    ContentCoding cc;
    DataBuffer buf;
    buf.append("old", 3);
    // A refused text leaves the buffer as it was.
    EXPECT_FALSE(cc.decodeBase64ToDataBuffer("YW*j", 4, buf));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.getData2()), buf.getSize()), "old");
    // Success replaces the contents rather than adding to them, so "old" is gone. Empty input also
    // succeeds and leaves the buffer empty.
    EXPECT_TRUE(cc.decodeBase64ToDataBuffer("Zm9v\r\nYmFy", 10, buf));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.getData2()), buf.getSize()), "foobar");
    EXPECT_TRUE(cc.decodeBase64ToDataBuffer("", 0, buf));
    EXPECT_EQ(buf.getSize(), 0u);

    StringBuffer sb("x:");
    // "AGE=" decodes to a zero byte and "a". The expected string is built with an explicit length
    // so that its NUL counts. Empty and null texts append nothing.
    ContentCoding::appendBase64Decoded(sb, "AGE=");
    ContentCoding::appendBase64Decoded(sb, "");
    ContentCoding::appendBase64Decoded(sb, nullptr);
    EXPECT_EQ(str(sb), std::string("x:\0a", 4));
}

TEST(ContentCoding, QuotedPrintableEncoding)
{
    struct Case {
        std::string data;
        std::string encoded;
    };
    // A "." or "From " at the start of a line is escaped because mail transport and mbox files
    // give them a meaning there. A blank is escaped before a line break or the end, where it could
    // be stripped. CR LF passes as a break, but a lone CR or LF is data. In the row with FFFF41, a
    // plain F after =FF would give =FFFFFF41, which decodes to "A", so that F is written as =46.
    const Case cases[] = {
        {"a.b\r\n.c", "a.b\r\n=2Ec"},
        {".", "=2E"},
        {"From me", "=46rom me"},
        {"From", "From"},
        {"x\r\nFrom ", "x\r\n=46rom=20"},
        {"a=b", "a=3Db"},
        {"x \r\n", "x=20\r\n"},
        {"x ", "x=20"},
        {"x\t\r\ny", "x=09\r\ny"},
        {"a b\tc", "a b\tc"},
        {"\n", "=0A"},
        {"a\rb", "a=0Db"},
        {"\r", "=0D"},
        {std::string("\0\x7F\x80\xFF\xE9", 5), "=00=7F=80=FF=E9"},
        {"~!<>", "~!<>"},
        // Kept apart from the repair of sign-extended escapes on decoding.
        {"\xFF"
         "FFFF41",
         "=FF=46FFF41"},
        {"\xFF"
         "a",
         "=FFa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(encodeQp(c.data), c.encoded);
    }

    // Soft breaks: a line holds at most the line length, its "=" included; the last character
    // before a hard break or the end may take the last column.
    EXPECT_EQ(encodeQp(std::string(80, 'a')), std::string(71, 'a') + "=\r\n" + std::string(9, 'a'));
    EXPECT_EQ(encodeQp(std::string(72, 'a')), std::string(72, 'a'));
    // 73 letters do not fit in 72 columns, so 71 and the "=" fill the first line and two letters
    // move on.
    EXPECT_EQ(encodeQp(std::string(73, 'a')), std::string(71, 'a') + "=\r\naa");
    EXPECT_EQ(encodeQp(std::string(72, 'a') + "\r\nb"), std::string(72, 'a') + "\r\nb");
    // An escape is not split: =E9 needs three columns after 71 letters, so it moves to the next
    // line whole. After 69 letters it ends in column 72 and needs no break.
    EXPECT_EQ(encodeQp(std::string(71, 'a') + "\xE9z"), std::string(71, 'a') + "=\r\n=E9z");
    EXPECT_EQ(encodeQp(std::string(69, 'a') + "\xE9"), std::string(69, 'a') + "=E9");
    EXPECT_EQ(encodeQp(std::string(69, 'a') + " \r\n"), std::string(69, 'a') + "=20\r\n");
    // A "." moved to the start of a line by a soft break is escaped there.
    EXPECT_EQ(encodeQp(std::string(71, 'a') + ".b"), std::string(71, 'a') + "=\r\n=2Eb");
    // The setting 4 is raised to 10, which leaves nine letters and the "=" on a full line.
    EXPECT_EQ(encodeQp(std::string(20, 'a'), 4), "aaaaaaaaa=\r\naaaaaaaaa=\r\naa");
    // Every line within the set length, and never beyond the 76 characters RFC 2045 allows.
    for (int lineLength : {10, 72, 76, 77, 2000}) {
        SCOPED_TRACE(lineLength);
        const std::string mixed =
            encodeQp(bytesUpTo(5000) + "\r\n" + std::string(300, ' '), lineLength);
        const size_t limit = size_t(std::min(lineLength, 76));
        size_t start = 0, longest = 0;
        for (;;) {
            const size_t end = mixed.find("\r\n", start);
            longest = std::max(longest, (end == std::string::npos ? mixed.size() : end) - start);
            if (end == std::string::npos) break;
            start = end + 2;
        }
        EXPECT_LE(longest, limit);
        // An escape takes three columns and moves as a whole, so a line may end up to two columns
        // short. A longest line below that would mean breaks come too early.
        EXPECT_GE(longest, limit - 2);
    }
}

TEST(ContentCoding, QuotedPrintableUnbrokenHasNoSoftBreaks)
{
    StringBuffer out;
    // The "." stands in column 301, not at a line start, so it stays as it is, while the blank
    // before CR LF is still escaped.
    const std::string data = std::string(300, 'a') + ".\xE9 \r\nb";
    ContentCoding::encodeQuotedPrintableUnbroken(data.data(), u32(data.size()), out);
    EXPECT_EQ(str(out), std::string(300, 'a') + ".=E9=20\r\nb");
}

TEST(ContentCoding, QuotedPrintableDecoding)
{
    struct Case {
        std::string text;
        std::string decoded;
    };
    // A "=" before a line end, with or without blanks between, joins the lines, and a bare LF
    // comes out as CR LF. In "==41" the first "=" starts no valid escape and is kept, while the
    // second gives "A". =FFFFFF41 is repaired to "A" only with upper-case F and two hex digits
    // behind it; otherwise =FF is an ordinary escape and the rest is text.
    const Case cases[] = {
        {"a=\r\nb", "ab"},
        {"a=  \r\nb", "ab"},
        {"a=\nb\n", "ab\r\n"},
        {"=41=42\r\n", "AB\r\n"},
        {"=41=42", "AB"},
        {"caf=e9", "caf\xE9"},
        {"caf=E9", "caf\xE9"},
        {"line  \r\n", "line\r\n"},
        {"line \t", "line"},
        {"a\nb", "a\r\nb"},
        {"a\r\n\r\nb", "a\r\n\r\nb"},
        {"a b", "a b"},
        {"a\rb", "a\rb"},
        // 8-bit bytes are kept as they came, also where they end a line.
        {"\xE9", "\xE9"},
        {"caf\xC3\xA9\r\n", "caf\xC3\xA9\r\n"},
        {"x\xA0", "x\xA0"},
        {"x\xA0\r\n", "x\xA0\r\n"},
        {"x\x8D\x8A\x89", "x\x8D\x8A\x89"},
        {"a\xBD"
         "41",
         "a\xBD"
         "41"},
        // Malformed escapes stay in the output as they stand.
        {"=ZZ", "=ZZ"},
        {"=4", "=4"},
        {"=4\r\nx", "=4\r\nx"},
        {"a=4g", "a=4g"},
        {"=\xC1\xC2", "=\xC1\xC2"},
        {"= x", "= x"},
        {"==41", "=A"},
        {"100%=", "100%"},
        // Sign-extended bytes written by some encoders.
        {"=FFFFFF41", "A"},
        {"=FFFFFFe9x", "\xE9x"},
        {"=FFFFFFZZ", "\xFF"
                      "FFFFZZ"},
        {"=FFffff41", "\xFF"
                      "ffff41"},
        {"=FF", "\xFF"},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Decoded d = decodeQp(c.text);
        EXPECT_FALSE(d.isNull);
        EXPECT_EQ(d.bytes, c.decoded);
    }
    EXPECT_TRUE(decodeQp("").isNull);
    // A NUL ends the text, so one at the very start leaves nothing to decode and gives null like
    // empty input.
    EXPECT_TRUE(decodeQp(std::string("\0abc", 4)).isNull);
    u32 length = 3;
    EXPECT_EQ(ContentCoding::decodeQuotedPrintable(nullptr, 3, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ContentCoding::decodeQuotedPrintable("abc", 3, nullptr), nullptr);

    DataBuffer buf;
    buf.append("old", 3);
    // Unlike the Base64 version, empty input counts as failure here and the buffer keeps its
    // contents.
    EXPECT_FALSE(ContentCoding::decodeQuotedPrintableToDataBuffer("", 0, buf));
    EXPECT_EQ(buf.getSize(), 3u);
    EXPECT_TRUE(ContentCoding::decodeQuotedPrintableToDataBuffer("=3D=\r\n!", 8, buf));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.getData2()), buf.getSize()), "=!");
}

TEST(ContentCoding, QuotedPrintableRoundTrip)
{
    // Every byte value, CR LF line breaks, blanks at line ends, long lines.
    std::string data;
    // LF comes before CR in this run, so neither forms a line break; both must be escaped to come
    // back unchanged. The NUL must be escaped too, or decoding would stop at it.
    for (int i = 0; i < 256; ++i)
        data.push_back(static_cast<char>(i));
    // The tail adds texts that look like sign-extended escapes once 0xFF is encoded, and ends in
    // blanks the decoder would strip if they were not escaped.
    data += "\xFF"
            "FFFFFF41\xFF"
            "F\r\n.dot\r\nFrom here \r\ntab\t\r\n" +
            std::string(300, 'q') + " \t";
    for (int lineLength : {10, 72, 76, 2000}) {
        SCOPED_TRACE(lineLength);
        const std::string encoded = encodeQp(data, lineLength);
        // Encoded text must be printable ASCII plus CR, LF and tab. Where char is signed, bytes
        // from 0x80 up are negative and fail the lower bound.
        for (char ch : encoded)
            EXPECT_TRUE(ch == '\r' || ch == '\n' || ch == '\t' || (ch >= 32 && ch < 127));
        const Decoded d = decodeQp(encoded);
        EXPECT_EQ(d.bytes, data);
    }
}
