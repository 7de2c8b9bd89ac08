// The NTLM login of the POP3 session checked by an independent server side: impacket's ntlm
// module (Debian's python3-impacket, through tests/data/ntlm/impacket_server.py) makes the
// CHALLENGE a scripted POP3 server sends, and verifies the AUTHENTICATE the session sent back
// over the wire, for both kinds of AUTH continuation ("+OK" and the RFC 5034 "+ ").
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/PopConnImpl.h>
#include <varnock/net/VarnockSSPI.h>

#include "support/Base64Text.h"
#include "support/HexText.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::base64Text;
using varnock_test::bytesFromBase64;
using varnock_test::bytesFromHex;
using varnock_test::dataPath;
using varnock_test::hexDigits;
using varnock_test::RecordingLog;
using varnock_test::runCommand;
using varnock_test::ScriptedPeer;

namespace {

// The absolute path fixes which interpreter runs, whatever PATH says. The import check in the test
// and both script runs use it, so a passed check holds for the runs too.
const char kPython[] = "/usr/bin/python3";

std::string script()
{
    return std::string(kPython) + " " + dataPath("ntlm/impacket_server.py");
}

// Splits at CRLF and drops the separators. A last piece without CRLF is kept, and text that ends
// in CRLF gives no empty last entry: "a\r\nb" and "a\r\nb\r\n" both give "a", "b".
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        // Without a CRLF, end is text.size(), so at lands two past the end and the loop stops
        // before substr could be called with it.
        at = end + 2;
    }
    return out;
}

// The NEGOTIATE our NTLM package starts with (its flags decide impacket's CHALLENGE).
std::string negotiateToken()
{
    // The token comes from a package object of its own, because the CHALLENGE must be in the
    // server's script before the session under test connects. The credentials are placeholders. An
    // empty string reports failure, which the test asserts against.
    VarnockSSPI sspi;
    const int package = sspi.findPackage("NTLM");
    DataBuffer out;
    bool done = false, authenticated = false;
    if (package < 0 || !sspi.acquireAlternateCredentials(package, nullptr, "x", "y", nullptr) ||
        !sspi.prepareOutboundPackage(package, out, nullptr, done, authenticated, nullptr))
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

} // namespace

TEST(PopConnImplPeer, ImpacketVerifiesTheNtlmLoginForBothContinuations)
{
    std::string out;
    ASSERT_EQ(runCommand(std::string(kPython) + " -c 'import impacket.ntlm' 2>&1", &out), 0)
        << "the peer test needs Debian's python3-impacket for " << kPython << ": " << out;
    const std::string negotiate = negotiateToken();
    ASSERT_FALSE(negotiate.empty());
    for (const char* continuation : {"+OK\r\n", "+ \r\n"}) {
        std::string challengeHex;
        ASSERT_EQ(runCommand(script() + " challenge " + hexDigits(negotiate) + " 1", &challengeHex),
                  0)
            << challengeHex;
        // The script's output ends in a line break. It has to go, because the same hex is later
        // placed in the middle of the verify command line.
        while (!challengeHex.empty() &&
               (challengeHex.back() == '\n' || challengeHex.back() == '\r'))
            challengeHex.pop_back();
        ScriptedPeer peer;
        // The expected tokens are given by their first characters alone, since the rest depends on
        // the run. They differ in the last letter: B for the session's opening message, D for its
        // answer to the challenge.
        peer.send("+OK ready\r\n")
            .expect("AUTH NTLM\r\n")
            .send(continuation)
            .expect("TlRMTVNTUAAB")
            .send("+ " + base64Text(bytesFromHex(challengeHex)) + "\r\n")
            .expect("TlRMTVNTUAAD")
            .send("+OK logged in\r\n")
            .expect("STAT\r\n")
            .send("+OK 0 0\r\n")
            .holdOpen();
        peer.start();
        RecordingLog log;
        PopConnImpl pop;
        pop.setStartTls(false);
        ASSERT_TRUE(pop.connectAndLogin("127.0.0.1", "alice", "Correct horse 42", true, peer.port(),
                                        5, 5, log))
            << log.all();
        pop.closeConnection();
        peer.finish();
        // By position, sent[0] is the AUTH command, sent[1] the NEGOTIATE and sent[2] the
        // AUTHENTICATE. The size check guards these indexes and allows more lines, as STAT follows
        // the login.
        const std::vector<std::string> sent = lines(peer.received());
        ASSERT_GE(sent.size(), 3u) << peer.received();
        EXPECT_EQ(sent[0], "AUTH NTLM");
        std::string verdict;
        // The NEGOTIATE handed over is the one that crossed the wire, not the one from
        // negotiateToken(). The quotes keep the password with its spaces a single argument.
        EXPECT_EQ(runCommand(script() + " verify " + hexDigits(bytesFromBase64(sent[1])) + " " +
                                 challengeHex + " " + hexDigits(bytesFromBase64(sent[2])) +
                                 " 'alice' '' 'Correct horse 42'",
                             &verdict),
                  0)
            << continuation << verdict;
        EXPECT_EQ(verdict, "OK\n");
        EXPECT_EQ(log.all().find("Correct horse"), std::string::npos);
    }
}
