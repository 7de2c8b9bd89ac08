// mbox files written by Python's mailbox.mbox load as Python reads them back: the same number of
// messages (in reverse order, as the mail manager's bundles hold them) with the same bodies, 8-bit
// and NUL bytes included. Python's writer quotes body lines beginning "From " as ">From " and its
// reader leaves every quote in place; we take one '>' back off each quoted line, so our body is
// Python's with that quote undone, which for a "From " line is the text that was written.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>

#include "MailManTestUtil.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace mailman_test;
using varnock_test::TempDir;

namespace {

const char kPython[] = "/usr/bin/python3";

// Writes the messages (hex, one per argument) with mailbox.mbox, reads the file back and prints
// each message's body, hex-encoded, one a line, in the file's order.
const char kScript[] = R"(import mailbox, sys
path = sys.argv[1]
box = mailbox.mbox(path)
for h in sys.argv[2:]:
    box.add(bytes.fromhex(h))
box.flush()
box.close()
for key, _ in mailbox.mbox(path).iteritems():
    raw = mailbox.mbox(path).get_bytes(key)
    print(raw.split(b'\n\n', 1)[1].hex())
)";

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Python's body as we give it: CRLF line ends and one '>' off each quoted "From " line.
std::string asWeReadIt(const std::string& body)
{
    std::string crlf = std::regex_replace(body, std::regex("\n"), "\r\n");
    return std::regex_replace(crlf, std::regex("(^|\n)>(>*From )"), "$1$2");
}

std::string bodyOf(Email2& e)
{
    return std::string(reinterpret_cast<const char*>(e.getBodyBuffer().getData2()),
                       e.getBodyBuffer().getSize());
}

} // namespace

TEST(MailManLoadPeer, MboxFilesWrittenByPythonLoadAsPythonReadsThem)
{
    ASSERT_TRUE(varnock_test::requirePeer("python3"));
    const std::string header =
        "From: p@example.test\nSubject: %\nContent-Type: text/plain; charset=utf-8\n"
        "Content-Transfer-Encoding: 8bit\n\n";
    const auto withSubject = [&](const std::string& subject) {
        return std::regex_replace(header, std::regex("%"), subject);
    };
    const std::vector<std::string> bodies = {
        "A plain line.\nAnother.\n",
        "From the start of a line\nmiddle\nFrom again, twice\n\nFrom after a blank line\n",
        ">From quoted already\n>>From deeper\n",
        "caf\xC3\xA9 \xE2\x82\xAC 8-bit text\n",
        std::string("a NUL \0 inside\n", 15),
        "Last message, no final newline",
    };
    TempDir dir;
    const std::string path = dir.file("python.mbox");
    std::string command = std::string(kPython) + " -c \"$SCRIPT\" " + path;
    for (size_t i = 0; i < bodies.size(); ++i)
        command += " " + hex(withSubject("m" + std::to_string(i)) + bodies[i]);
    setenv("SCRIPT", kScript, 1);
    std::string output;
    ASSERT_EQ(varnock_test::runCommand(command, &output), 0) << output;
    unsetenv("SCRIPT");
    std::vector<std::string> pythonBodies;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        pythonBodies.push_back(unhex(line));
    ASSERT_EQ(pythonBodies.size(), bodies.size()) << output;

    ClsMailMan m;
    XString p = xs(path);
    std::unique_ptr<ClsEmailBundle> bundle(m.LoadMbxX(p));
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->get_MessageCount(), static_cast<int>(pythonBodies.size())) << logOf(m);
    for (size_t i = 0; i < pythonBodies.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        Email2& e = *bundle->getEmailAt(static_cast<int>(pythonBodies.size() - 1 - i))->getEmail2();
        EXPECT_EQ(field(e, "Subject"), "m" + std::to_string(i));
        EXPECT_EQ(bodyOf(e), asWeReadIt(pythonBodies[i]));
    }
    // A "From " line Python had to quote comes back as it was written.
    EXPECT_NE(pythonBodies[1].find(">From the start"), std::string::npos);
    EXPECT_EQ(bodyOf(*bundle->getEmailAt(4)->getEmail2()),
              std::regex_replace(bodies[1], std::regex("\n"), "\r\n"));
}
