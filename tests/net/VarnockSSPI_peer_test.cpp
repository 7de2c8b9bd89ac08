// NTLM logins of VarnockSSPI checked by an independent server side: impacket's ntlm module
// (Debian's python3-impacket, run with /usr/bin/python3) makes each CHALLENGE and verifies each
// AUTHENTICATE (the NTLMv2 proof under its own NTOWFv2, the copied target information, the LM field
// and the MIC), through tests/data/ntlm/impacket_server.py.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/net/PackageExchange.h>
#include <varnock/net/VarnockSSPI.h>

#include "support/HexText.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::bytesFromHex;
using varnock_test::dataPath;
using varnock_test::hexDigits;
using varnock_test::RecordingLog;
using varnock_test::runCommand;

namespace {

const char kPython[] = "/usr/bin/python3";

std::string hexOf(const DataBuffer& b)
{
    return hexDigits(b.getData2(), b.getSize());
}

// The test's server: each step is one run of the impacket script.
class ImpacketServer : public PackageExchange {
public:
    // The account the server knows, in UTF-8 as the script takes it.
    std::string user, domain, password;
    bool withTimestamp = true;
    std::string verdict;

    bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, LogBase*) override
    {
        m_negotiate = hexOf(token);
        std::string out;
        if (runCommand(script() + " challenge " + m_negotiate + (withTimestamp ? " 1" : " 0"),
                       &out) != 0) {
            verdict = "challenge: " + out;
            return false;
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        m_challenge = out;
        const std::string bytes = bytesFromHex(out);
        return challenge.append(bytes.data(), u32(bytes.size()));
    }

    bool sendFinal(const DataBuffer& token, LogBase* log) override
    {
        const int rc =
            runCommand(script() + " verify " + m_negotiate + " " + m_challenge + " " +
                           hexOf(token) + " '" + user + "' '" + domain + "' '" + password + "'",
                       &verdict);
        if (rc != 0 && log) log->logError("Logon denied.");
        return rc == 0;
    }

private:
    static std::string script()
    {
        return std::string(kPython) + " " + dataPath("ntlm/impacket_server.py");
    }
    std::string m_negotiate, m_challenge;
};

class VarnockSSPIPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string out;
        ASSERT_EQ(runCommand(std::string(kPython) + " -c 'import impacket.ntlm' 2>&1", &out), 0)
            << "the peer test needs Debian's python3-impacket for " << kPython
            << " (scripts/setup.sh installs it): " << out;
    }

    // The login with the given ANSI (code page 1252) texts against the server's account.
    bool login(ImpacketServer& server, const char* domain, const char* user, const char* password,
               RecordingLog& log)
    {
        VarnockSSPI sspi;
        const int package = sspi.findPackage("NTLM");
        EXPECT_GE(package, 0);
        sspi.setPackageExchange(&server);
        return sspi.authenticate(package, domain, user, password, &log);
    }
};

} // namespace

TEST_F(VarnockSSPIPeer, ImpacketAcceptsOurLogin)
{
    for (bool timestamp : {true, false}) {
        ImpacketServer server;
        server.user = "alice";
        server.domain = "EXAMPLE";
        server.password = "Correct horse 42";
        server.withTimestamp = timestamp;
        RecordingLog log;
        EXPECT_TRUE(login(server, "EXAMPLE", "alice", "Correct horse 42", log))
            << "timestamp " << timestamp << ": " << server.verdict << "\n"
            << log.all();
        EXPECT_EQ(server.verdict, "OK\n");
    }
}

TEST_F(VarnockSSPIPeer, NamesAndPasswordOutsideAsciiAreSentAsUnicode)
{
    ImpacketServer server;
    server.user = "J\xc3\xbcrgen";               // Jürgen
    server.domain = "M\xc3\xbcnchen";            // München
    server.password = "P\xc3\xa4sswort\xc3\x9f"; // Pässwortß
    RecordingLog log;
    EXPECT_TRUE(login(server,
                      "M\xfc"
                      "nchen",
                      "J\xfcrgen", "P\xe4sswort\xdf", log))
        << server.verdict << "\n"
        << log.all();
}

TEST_F(VarnockSSPIPeer, ImpacketRefusesAWrongPassword)
{
    ImpacketServer server;
    server.user = "alice";
    server.domain = "EXAMPLE";
    server.password = "the real one";
    RecordingLog log;
    EXPECT_FALSE(login(server, "EXAMPLE", "alice", "a wrong one", log));
    EXPECT_EQ(server.verdict, "FAIL NTProofStr\n");
    EXPECT_TRUE(log.has("E:Logon denied.")) << log.all();
}
