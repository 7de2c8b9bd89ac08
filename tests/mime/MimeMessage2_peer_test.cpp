// Python's email package both ways: messages it builds (nested multiparts, attachments, 8bit,
// quoted-printable, base64, RFC 2047 headers; CRLF, LF-only and CR-only line ends) are parsed
// here into the same tree, fields and decoded payloads it reads from them; and what this
// serialiser writes is read by Python with policy.default into the same facts, without a defect.
#include <varnock/mime/MimeMessage2.h>
#include <varnock/mime/Rfc822Address.h>

#include <support/HexText.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string lfText(const DataBuffer& body)
{
    std::string s(reinterpret_cast<const char*>(body.getData2()), body.getSize());
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The facts describe.py prints, taken from our tree.
std::string describe(const MimeMessage2& m)
{
    std::ostringstream out;
    StringBuffer subject;
    m.getHeaderField("subject", subject);
    if (m.getHeader().hasField("subject")) {
        DataBuffer b;
        b.append(subject.getString(), subject.getSize());
        out << "H subject " << hexDigits(lfText(b)) << "\n";
    }
    for (const char* name : {"from", "to", "cc"}) {
        if (!m.getHeader().hasField(name)) continue;
        StringBuffer value;
        m.getHeaderField(name, value);
        OwnedPtrArray<Rfc822Address> list;
        Rfc822Address::parseAddressList(value.getString(), list, false, nullptr);
        for (int i = 0; i < list.getSize(); ++i) {
            StringBuffer dn;
            list.elementAt(i)->getNameDecoded(dn);
            out << "A " << name << " " << hexDigits(dn.getString()) << " "
                << list.elementAt(i)->getAddressStr() << "\n";
        }
    }
    std::vector<std::pair<const MimeMessage2*, std::string>> stack = {{&m, "0"}};
    while (!stack.empty()) {
        auto [node, path] = stack.back();
        stack.pop_back();
        std::string type = node->getContentTypeStr();
        if (type.empty()) type = "text/plain";
        if (node->isMultipart()) {
            out << "P " << path << " " << type << " " << node->getNumParts() << "\n";
            for (int i = node->getNumParts() - 1; i >= 0; --i)
                stack.push_back({node->getPart(i), path + "." + std::to_string(i)});
            continue;
        }
        const DataBuffer& body = node->getBodyData();
        const std::string bytes =
            type.compare(0, 5, "text/") == 0
                ? lfText(body)
                : std::string(reinterpret_cast<const char*>(body.getData2()), body.getSize());
        out << "L " << path << " " << type << " " << hexDigits(bytes) << "\n";
    }
    return out.str();
}

// Runs describe.py over the files; one description per file, DEFECT lines kept.
std::vector<std::string> pythonDescriptions(const std::vector<std::string>& files)
{
    std::string cmd = "python3 " + dataPath("mime/describe.py");
    for (const std::string& f : files)
        cmd += " " + f;
    std::string out;
    EXPECT_EQ(runCommand(cmd, &out), 0);
    std::vector<std::string> result;
    std::string current;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line == "=") {
            result.push_back(current);
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    return result;
}

std::string withoutDefects(const std::string& d)
{
    std::istringstream in(d);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 7, "DEFECT ") != 0) out += line + "\n";
    return out;
}

class MimePythonPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("python3"));
        ASSERT_EQ(runCommand("python3 " + dataPath("mime/make_messages.py") + " " + m_dir.path()),
                  0);
        for (const char* name : {"plain8bit", "qp", "mixed", "related", "nested", "classic"})
            for (const char* kind : {"crlf", "lf", "cr"})
                m_files.push_back(m_dir.file(std::string(name) + "." + kind));
    }

    TempDir m_dir;
    std::vector<std::string> m_files;
};

} // namespace

TEST_F(MimePythonPeer, ParsesWhatPythonBuiltIntoTheSameTree)
{
    const std::vector<std::string> theirs = pythonDescriptions(m_files);
    ASSERT_EQ(theirs.size(), m_files.size());
    for (size_t i = 0; i < m_files.size(); ++i) {
        const std::string text = readFileBytes(m_files[i]);
        MimeMessage2 m;
        ASSERT_TRUE(m.loadMimeBytes(text.data(), static_cast<u32>(text.size()), nullptr));
        EXPECT_EQ(describe(m), withoutDefects(theirs[i])) << m_files[i];
    }
}

TEST_F(MimePythonPeer, PythonReadsWhatWeWriteWithoutDefects)
{
    std::vector<std::string> written;
    std::vector<std::string> ours;
    for (const std::string& file : m_files) {
        if (file.compare(file.size() - 5, 5, ".crlf") != 0) continue;
        const std::string text = readFileBytes(file);
        MimeMessage2 m;
        ASSERT_TRUE(m.loadMimeBytes(text.data(), static_cast<u32>(text.size()), nullptr));
        DataBuffer out;
        m.getMimeBytes(out);
        written.push_back(file + ".ours");
        writeFileBytes(written.back(),
                       std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()));
        ours.push_back(describe(m));
    }

    // A message built here with the setters: encoded headers, a QP text in a legacy charset, a
    // base64 attachment with a non-ASCII name, and a long recipient list.
    MimeMessage2 built;
    built.newMultipartMixed();
    built.setHeaderField("Subject", "Gr\xC3\xBC\xC3\x9F"
                                    "e, caf\xC3\xA9; a=b and a very long subject "
                                    "line that has to be folded somewhere along the way");
    built.setHeaderField("From", "J\xC3\xB6rg M\xC3\xBCller <jm@example.de>");
    built.setHeaderField("To", "Ann Lee <ann@example.com>, bob@example.org, \"Lee, Ann\" "
                               "<ann2@example.com>, carol@example.com, dave@example.com");
    built.setHeaderField("MIME-Version", "1.0");
    built.setCharsetName("iso-8859-1");
    Charset utf8;
    utf8.setByName("utf-8");
    auto text = std::make_unique<MimeMessage2>();
    text->setContentType("text/plain");
    text->setCharsetName("iso-8859-1");
    text->setTransferEncoding("quoted-printable");
    text->setBodyFromCharset("caf\xC3\xA9 line one\r\nline two with trailing blank \r\n", utf8);
    auto att = std::make_unique<MimeMessage2>();
    att->setContentType("application/octet-stream");
    att->setName("r\xC3\xA9sum\xC3\xA9.bin");
    att->setFilename("r\xC3\xA9sum\xC3\xA9.bin");
    att->setTransferEncoding("base64");
    const std::string bin("\x00\x01\xFF\xFE binary \r\n\x00", 14);
    att->setBodyFromRaw(bin.data(), static_cast<u32>(bin.size()));
    built.appendPart(std::move(text));
    built.appendPart(std::move(att));
    DataBuffer out;
    built.getMimeBytes(out);
    written.push_back(m_dir.file("built.ours"));
    writeFileBytes(written.back(),
                   std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()));
    ours.push_back(describe(built));

    const std::vector<std::string> theirs = pythonDescriptions(written);
    ASSERT_EQ(theirs.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(theirs[i], ours[i]) << written[i] << "\n" << readFileBytes(written[i]);
}
