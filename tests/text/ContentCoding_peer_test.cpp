// Base64 and quoted-printable against Python's base64 and quopri modules.
#include <varnock/text/ContentCoding.h>

#include "support/TestEnv.h"
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Applies a Python function body (of bytes `data`, returning bytes) to every input in one run of
// the interpreter.
std::vector<std::string> runPython(const TempDir& dir, const std::string& body,
                                   const std::vector<std::string>& inputs)
{
    // The body lands right after the indented start of f, so its first statement needs no indent,
    // while a later one must bring four spaces after its newline, as the quopri override below
    // does.
    std::string script = "import base64, quopri, sys\n"
                         "def f(data):\n    " +
                         body +
                         "\n"
                         "d = sys.argv[1]\n"
                         "for i in range(int(sys.argv[2])):\n"
                         "    data = open(d + '/in%d' % i, 'rb').read()\n"
                         "    open(d + '/out%d' % i, 'wb').write(f(data))\n";
    writeFileBytes(dir.file("script.py"), script);
    // Each input travels as a numbered file, so NUL, CR and high bytes never pass through the
    // command line. Calls that share a directory reuse the names; earlier results are unharmed
    // because they are in memory by the time this returns.
    for (size_t i = 0; i < inputs.size(); ++i)
        writeFileBytes(dir.file("in" + std::to_string(i)), inputs[i]);
    // This is an EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns a vector.
    EXPECT_EQ(runCommand("python3 " + dir.file("script.py") + " " + dir.path() + " " +
                         std::to_string(inputs.size())),
              0);
    std::vector<std::string> outputs;
    for (size_t i = 0; i < inputs.size(); ++i)
        outputs.push_back(readFileBytes(dir.file("out" + std::to_string(i))));
    return outputs;
}

std::string randomBytes(std::mt19937& rng, size_t n)
{
    // The standard does not allow char types for this distribution, so it draws an int, which the
    // cast below narrows to a byte.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(byte(rng));
    return s;
}

} // namespace

TEST(ContentCodingPeer, Base64MatchesPython)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    std::mt19937 rng(20261226);
    std::vector<std::string> inputs;
    // 1, 2 and 3 bytes give two, one and no padding characters. 54 bytes make exactly 72
    // characters and 57 make 76, so 53 to 57 covers both sides of the 72-column edge and reaches
    // the 76-column one.
    for (size_t n : {1, 2, 3, 53, 54, 55, 56, 57, 108, 1000, 65536 + 7})
        inputs.push_back(randomBytes(rng, n));

    ContentCoding cc;
    ContentCoding cc76;
    cc76.setLineLength(76);
    std::vector<std::string> ours76;
    for (const std::string& data : inputs) {
        StringBuffer lined76;
        cc76.encodeBase64(data.data(), static_cast<u32>(data.size()), lined76);
        ours76.emplace_back(lined76.getString(), lined76.getSize());
    }
    const std::vector<std::string> pyLine = runPython(dir, "return base64.b64encode(data)", inputs);
    const std::vector<std::string> pyMime =
        runPython(dir, "return base64.encodebytes(data)", inputs);
    const std::vector<std::string> pyBack =
        runPython(dir, "return base64.b64decode(data, validate=False)", ours76);

    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& data = inputs[i];
        SCOPED_TRACE(data.size());
        // Python breaks at 76 columns; the 72-column form is built from its one-line text.
        std::string pyLines;
        for (size_t k = 0; k < pyLine[i].size(); k += 72)
            pyLines += pyLine[i].substr(k, 72) + "\r\n";
        // An input that fills its last line gets one more, empty line from the encoder: 54 bytes
        // give 72 characters and then CR LF twice. Of the sizes above, 54 and 108 take this
        // branch.
        if (data.size() % 54 == 0) pyLines += "\r\n";

        StringBuffer unbroken, lined;
        cc.encodeBase64NoCrLf(data.data(), static_cast<u32>(data.size()), unbroken);
        cc.encodeBase64(data.data(), static_cast<u32>(data.size()), lined);
        EXPECT_EQ(std::string(unbroken.getString(), unbroken.getSize()), pyLine[i]);
        EXPECT_EQ(std::string(lined.getString(), lined.getSize()), pyLines);
        // Python reads our 76-column form back.
        EXPECT_EQ(pyBack[i], data);

        // We read Python's MIME form (76 columns, LF line ends) with the checked decoder.
        u32 length = 0;
        bool ok = false;
        // The caller must release the returned block with free. Both checks below stop the test
        // before the block is read.
        u8* block = ContentCoding::decodeBase64Checked(
            pyMime[i].data(), static_cast<u32>(pyMime[i].size()), &length, &ok);
        ASSERT_TRUE(ok);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), data);
        std::free(block);
    }
}

TEST(ContentCodingPeer, LenientBase64SkipsNoiseLikePython)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    std::mt19937 rng(7);
    // The noise leaves out +, / and =, which mean something in Base64, but holds - and _, which
    // belong to the URL alphabet and must count as noise here.
    const std::string noise = "!#$%&()*,-.:;<>?@[]^_`{|}~\x7F\x80\xC3\xA9\xFF";
    std::uniform_int_distribution<size_t> pick(0, noise.size() - 1);
    std::vector<std::string> datas, texts;
    for (int round = 0; round < 4; ++round) {
        // Lengths 300 to 303 leave remainders 0, 1, 2 and 0 modulo 3, so texts with no, two and
        // one padding characters all occur.
        datas.push_back(randomBytes(rng, 300 + round));
        ContentCoding cc;
        StringBuffer encoded;
        cc.encodeBase64NoCrLf(datas.back().data(), static_cast<u32>(datas.back().size()), encoded);
        // Noise between the characters of everything before the padding.
        std::string text;
        for (u32 i = 0; i < encoded.getSize(); ++i) {
            // Index 0 qualifies, so each text opens with a noise byte. As 5 and 4 share no factor,
            // the insertions at 0, 5, 10 and 15 fall before the first, second, third and fourth
            // character of a group.
            if (encoded.getString()[i] != '=' && i % 5 == 0) text.push_back(noise[pick(rng)]);
            text.push_back(encoded.getString()[i]);
        }
        texts.push_back(text);
    }
    const std::vector<std::string> py =
        runPython(dir, "return base64.b64decode(data, validate=False)", texts);
    for (size_t i = 0; i < texts.size(); ++i) {
        u32 length = 0;
        u8* block = ContentCoding::decodeBase64(texts[i].data(), static_cast<u32>(texts[i].size()),
                                                &length);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), py[i]);
        // Comparing Python with the original data too rules out that both decoders agree on a
        // wrong result.
        EXPECT_EQ(py[i], datas[i]);
        std::free(block);
    }
}

TEST(ContentCodingPeer, QuotedPrintableMatchesQuopri)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    // Inputs whose every line ends with LF, so both decoders see whole lines. Python's
    // line-based decoder (the one that strips trailing blanks, as ours does) ends decoded lines
    // with LF where ours writes CR LF.
    const std::vector<std::string> encodedInputs = {
        "trailing spaces   \nand tabs\t\t\nboth \t \n",
        "soft=\nbreak= \njoined=\t\nend\n",
        "lower =e9=c3=a9 upper =E9=C3=A9 mixed =aB\n",
        "8-bit raw \xE9\xC3\xA9 and \xFF\n",
        "ends in nbsp\xA0\nand nbsp before blanks\xA0  \n",
        "bad escapes =ZZ =4 =G1 =\xE9\xE9 = x\n",
        "escape at end =4\n",
        "crlf lines\r\nsecond\r\n",
        "=3D=3d=00=7f=20\n",
        "\n\n=\n\n",
    };
    // With a2b_qp set to None, quopri falls back from its C helper to the decoder written in
    // Python. The newline and four spaces keep the return inside f.
    const std::vector<std::string> py =
        runPython(dir, "quopri.a2b_qp = None\n    return quopri.decodestring(data)", encodedInputs);
    for (size_t i = 0; i < encodedInputs.size(); ++i) {
        const std::string& text = encodedInputs[i];
        SCOPED_TRACE(text);
        std::string expected;
        // The input with CR LF does not end up with doubled CRs, because Python strips CR along
        // with the blanks before a LF.
        for (char c : py[i]) {
            if (c == '\n') expected += '\r';
            expected += c;
        }
        u32 length = 0;
        u8* block = ContentCoding::decodeQuotedPrintable(text.data(), static_cast<u32>(text.size()),
                                                         &length);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), expected);
        std::free(block);
    }

    // Python decodes what we encode: tricky bytes, blanks before line breaks, long lines.
    std::mt19937 rng(99);
    const std::vector<std::string> dataInputs = {
        "x \r\ny\t\r\n.\r\nFrom here\r\n", std::string(200, ' ') + "\r\n" + std::string(150, '='),
        "\xA0\r\n\xE9\xA0 \r\n", randomBytes(rng, 4000)};
    for (int lineLength : {72, 76, 2000}) {
        SCOPED_TRACE(lineLength);
        std::vector<std::string> encodedTexts;
        for (const std::string& data : dataInputs) {
            ContentCoding cc;
            cc.setLineLength(lineLength);
            StringBuffer encoded;
            cc.encodeQuotedPrintable(data.data(), static_cast<u32>(data.size()), encoded);
            encodedTexts.emplace_back(encoded.getString(), encoded.getSize());
        }
        // Each call starts a new interpreter, so the override of a2b_qp is gone and the C helper
        // decodes. It leaves CR LF as it came, so the result is compared without converting line
        // ends.
        const std::vector<std::string> back =
            runPython(dir, "return quopri.decodestring(data)", encodedTexts);
        for (size_t i = 0; i < dataInputs.size(); ++i) {
            EXPECT_EQ(back[i], dataInputs[i]);
            // Lines, soft-break "=" included, stay within the set length and the 76 characters
            // of the MIME rules.
            const std::string& text = encodedTexts[i];
            const size_t limit = size_t(std::min(lineLength, 76));
            size_t start = 0;
            for (size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos;
                 start = crlf + 2)
                EXPECT_LE(crlf - start, limit);
            // The loop measures lines that end in CR LF; what follows the last one, or the whole
            // text if there is none, is measured here.
            EXPECT_LE(text.size() - start, limit);
        }
    }
}
