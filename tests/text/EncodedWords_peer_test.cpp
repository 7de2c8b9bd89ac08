// RFC 2047 encoded words beside Python's email.header, both ways: Python decodes what we write,
// we decode what Python writes, both decode the same header texts alike, and the Q form is
// Python's header form byte for byte.
#include <varnock/text/ContentCoding.h>

#include "support/HexText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// The size comes from the buffer, so a NUL byte inside the text does not end the copy early.
std::string str(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// Runs a Python body over each input (bytes `data`, plus the string `arg`), one line of hex in
// and out each; the body returns bytes.
std::vector<std::string> runPython(const TempDir& dir, const std::string& body,
                                   const std::vector<std::pair<std::string, std::string>>& inputs)
{
    // Each pair becomes one line of two hex fields, so line breaks and NUL bytes in the data
    // cannot disturb the line format. The data must not be empty: Python's split() drops blank
    // fields, so arg would slide into its place or too few values would be left to unpack. An
    // empty arg is fine, because the script pads the list with ''.
    std::ostringstream listing;
    for (const auto& in : inputs)
        listing << hexDigits(in.first) << " " << hexDigits(in.second) << "\n";
    writeFileBytes(dir.file("inputs"), listing.str());
    // The body is pasted in after four spaces as the first line of f. A body of several lines has
    // to bring that indentation on its later lines itself, as the try/except body in
    // WeReadPythonsWords does.
    const std::string script = "import sys\n"
                               "from email.header import Header, decode_header, make_header\n"
                               "import email.quoprimime as quoprimime\n"
                               "def f(data, arg):\n    " +
                               body +
                               "\n"
                               "for line in open(sys.argv[1]):\n"
                               "    a, b = (line.split() + [''])[:2]\n"
                               "    print(f(bytes.fromhex(a), bytes.fromhex(b).decode()).hex())\n";
    writeFileBytes(dir.file("peer.py"), script);
    std::string out;
    EXPECT_EQ(runCommand("python3 " + dir.file("peer.py") + " " + dir.file("inputs"), &out), 0);
    std::vector<std::string> results;
    std::istringstream lines(out);
    // An empty result arrives as a blank line and is kept as an empty string, so results stay in
    // step with the inputs.
    for (std::string line; std::getline(lines, line);)
        results.push_back(bytesFromHex(line));
    EXPECT_EQ(results.size(), inputs.size());
    // Callers index the results by input number. The EXPECT checks record a failure but go on, so
    // padding with empty strings keeps those reads in range after a failed run.
    results.resize(inputs.size());
    return results;
}

const std::vector<std::string>& sampleTexts()
{
    // Some literals are split before a letter "e" because a \x escape takes in every hex digit
    // that follows: "\xA9e" would be a single escape.
    static const std::vector<std::string> texts = {
        "Hello",
        "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e",
        "a b=c?_<x@y>, \"q\"; (c):.",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D\xE3\x81\xA7"
        "\xE3\x81\x99\xE3\x80\x82\xE9\x95\xB7\xE3\x81\x84\xE4\xBB\xB6\xE5\x90\x8D\xE3\x81\xAF"
        "\xE5\x88\x86\xE3\x81\x91\xE3\x82\x89\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x99",
        "emoji \xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82\xF0\x9F\x98\x83\xF0\x9F\x98\x84"
        "\xF0\x9F\x98\x85\xF0\x9F\x98\x86\xF0\x9F\x98\x87 and more text after them",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
        "\xD0\x94\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBD\xD0\xB0\xD1\x8F \xD1\x82\xD0\xB5\xD0\xBC"
        "\xD0\xB0 \xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0",
        std::string(120, 'x'),
    };
    return texts;
}

} // namespace

TEST(EncodedWordsPeer, PythonReadsOurWords)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    using Encoder = void (ContentCoding::*)(const void*, u32, const char*, StringBuffer&) const;
    // Seven samples through three encoders give 21 entries; the Latin-1 text below makes 22, all
    // handed to one Python process.
    const Encoder encoders[] = {&ContentCoding::encodeBWords, &ContentCoding::encodeQWords,
                                &ContentCoding::encodeRfc2047};
    std::vector<std::pair<std::string, std::string>> ours;
    std::vector<std::string> expected;
    for (const std::string& text : sampleTexts()) {
        for (Encoder e : encoders) {
            StringBuffer out;
            (ContentCoding().*e)(text.data(), u32(text.size()), "utf-8", out);
            ours.push_back({str(out), ""});
            expected.push_back(text);
        }
    }
    // Latin-1 text under its own label.
    StringBuffer latin1;
    // 38 is the byte count of the joined literal without its terminator. Each accented letter is
    // one byte here and two in the expected UTF-8.
    ContentCoding().encodeQWords("caf\xE9 \xE0 la cr\xE8me br\xFBl\xE9"
                                 "e encore une fois",
                                 38, "iso-8859-1", latin1);
    ours.push_back({str(latin1), ""});
    expected.push_back("caf\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                       "e encore une fois");
    // decode_header splits the text into pieces with their charsets, make_header joins them and
    // str() yields Unicode, so the result is UTF-8 whatever label the words carried.
    const std::vector<std::string> python =
        runPython(dir, "return str(make_header(decode_header(data.decode()))).encode()", ours);
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(python[i], expected[i]) << ours[i].first;
}

TEST(EncodedWordsPeer, WeReadPythonsWords)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::string> expected;
    for (const char* charset : {"utf-8", "iso-2022-jp", "shift_jis", "euc-kr", "koi8-r"}) {
        for (const std::string& text : sampleTexts()) {
            // The charset travels as arg and tells Python what to encode into. The expected text
            // stays the UTF-8 sample, since our decoder has to convert back.
            inputs.push_back({text, charset});
            expected.push_back(text);
        }
    }
    // Texts a charset cannot hold come back empty from Python and are left out.
    const std::vector<std::string> python =
        runPython(dir,
                  "try: return Header(data.decode(), arg, maxlinelen=76).encode().encode()\n"
                  "    except (UnicodeError, LookupError): return b''",
                  inputs);
    int compared = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (python[i].empty()) continue;
        ++compared;
        StringBuffer sb(python[i].data(), unsigned(python[i].size()));
        ContentCoding().decodeRfc2047ToUtf8(sb);
        EXPECT_EQ(str(sb), expected[i]) << inputs[i].second << ": " << python[i];
    }
    // Five charsets by seven samples make 35 inputs. The lower limit keeps the skipping of empty
    // results from leaving a test that compares next to nothing.
    EXPECT_GT(compared, 20);
}

TEST(EncodedWordsPeer, HeaderTextsDecodeLikePython)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    // Python's answer is the expectation, so a new case needs only its text. The list covers both
    // hex cases, white space between words, a euro sign cut after two of its three bytes, and
    // unclosed or unknown forms that stay text.
    const std::vector<std::string> texts = {
        "=?utf-8?B?w6k=?= x",
        "=?iso-8859-1?Q?caf=E9?=",
        "=?iso-8859-1?q?caf=e9?=",
        "=?utf-8?Q?a?= =?utf-8?Q?b?=",
        "=?utf-8?Q?a?=\r\n\t=?utf-8?Q?b?=",
        "=?utf-8?Q?a?= \t =?iso-8859-2?Q?=B1?=",
        "pre =?utf-8?Q?a?= mid =?utf-8?Q?b?= post",
        "=?utf-8?Q?=E2=82?= =?utf-8?Q?=AC?=",
        "x =?utf-8?Q?abc",
        "a =? b",
        "=?utf-8?X?abc?=",
        "Doe =?utf-8?Q?J=C3=B6rg?= <j@x>",
        "=?koi8-r?B?8NLJ18XU?=",
        "=?shift_jis?B?k/qWe4zq?=",
        "=?euc-kr?B?x9GxucDu?=",
        "=?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=",
        "=?utf-8?Q?_under_score_?=",
    };
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const std::string& t : texts)
        inputs.push_back({t, ""});
    const std::vector<std::string> python =
        runPython(dir, "return str(make_header(decode_header(data.decode()))).encode()", inputs);
    for (size_t i = 0; i < texts.size(); ++i) {
        StringBuffer sb(texts[i].c_str());
        ContentCoding().decodeRfc2047ToUtf8(sb);
        EXPECT_EQ(hexSpaced(str(sb)), hexSpaced(python[i])) << texts[i];
    }
}

TEST(EncodedWordsPeer, QFormIsPythonsHeaderForm)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    // All 256 byte values in one input, NUL included; the hex transport of runPython and the
    // explicit sizes below carry them unharmed.
    std::string every;
    for (int b = 0; b < 256; ++b)
        every.push_back(char(b));
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {every, ""}, {"a b=c?", ""}, {"Hello, World!", ""}};
    const std::vector<std::string> python =
        runPython(dir, "return quoprimime.header_encode(data, 'x')[6:-2].encode()", inputs);
    // header_encode returns a whole word. With the one-letter charset 'x' the opening "=?x?q?" is
    // six characters and the closing "?=" two, so the slice leaves the bare Q text that encodeQ
    // writes.
    for (size_t i = 0; i < inputs.size(); ++i) {
        u32 length = 0;
        char* q =
            ContentCoding::encodeQ(inputs[i].first.data(), u32(inputs[i].first.size()), &length);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(std::string(q, length), python[i]);
        // encodeQ hands over a block that the caller releases with free, not delete.
        std::free(q);
    }
}
