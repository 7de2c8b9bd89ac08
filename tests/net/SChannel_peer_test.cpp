// The TLS channel against openssl s_server on loopback, with a test PKI made for the run: TLS 1.2
// and 1.3, the server check with good, expired, wrong-host and self-signed certificates, records
// larger than 16 KB both ways, the server's close notification, the STARTTLS takeover and the
// proxy tunnel (through the scripted peer), and servers that break off or speak something else.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/net/SChannel.h>
#include <varnock/net/VarnockSocket.h>

#include <gtest/gtest.h>

#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"
#include "support/ServerProcess.h"
#include "support/TestEnv.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::ScriptedPeer;
using varnock_test::ServerProcess;
using varnock_test::TempDir;

namespace {

std::string text(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

// The PKI is made once per test program, in a directory removed at its end.
const std::string& pkiDir()
{
    static TempDir dir;
    static bool made = false;
    static std::string why;
    if (!made) {
        made = varnock_test::makeTestPki(dir.path(), &why);
        if (!made) ADD_FAILURE() << "making the test PKI failed:\n" << why;
    }
    return dir.path();
}

std::string pki(const std::string& name)
{
    return pkiDir() + "/" + name;
}

// openssl s_server on 127.0.0.1 (or ::1) with one of the PKI's certificates.
class TlsServer {
public:
    bool start(const std::string& certName, const std::vector<std::string>& extra,
               const std::string& dir, const std::string& host = "127.0.0.1")
    {
        const bool v6 = host.find(':') != std::string::npos;
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = varnock_test::freeLoopbackPort(host);
            const std::string accept = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
            std::vector<std::string> argv = {"openssl", "s_server",
                                             "-accept", accept,
                                             "-cert",   pki(certName + ".pem"),
                                             "-key",    pki(certName + ".key")};
            argv.insert(argv.end(), extra.begin(), extra.end());
            if (!process.start(argv, dir, dir + "/s_server.log")) return false;
            if (process.waitForPort(host, port, 5000)) return true;
            process.stop();
        }
        return false;
    }
    ServerProcess process;
    int port = 0;
};

class SChannelPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(varnock_test::requirePeer("openssl"));
        ASSERT_FALSE(pkiDir().empty());
    }

    // Starts s_server and points a channel at it with the test CA.
    void startServer(const std::string& certName, const std::vector<std::string>& extra = {"-rev"})
    {
        ASSERT_TRUE(server.start(certName, extra, work.path())) << server.process.output();
        channel.setHostname("127.0.0.1");
        channel.setPort(server.port);
        channel.setTrustedCaFile(pki("ca.pem").c_str());
    }

    // Receives until the plaintext holds want bytes (or the session ends or fails).
    std::string receiveAtLeast(size_t want, bool* ended = nullptr)
    {
        std::string all;
        bool sessionEnded = false;
        while (all.size() < want && !sessionEnded) {
            DataBuffer out;
            if (!channel.receiveBytes(out, sessionEnded, log)) break;
            all += text(out);
        }
        if (ended) *ended = sessionEnded;
        return all;
    }

    TempDir work;
    TlsServer server;
    SChannel channel;
    RecordingLog log;
};

} // namespace

TEST(SChannel, SettingsAsCallersSetThem)
{
    SChannel c;
    EXPECT_EQ(c.getPort(), 443);
    EXPECT_EQ(c.getProtocol(), 3);
    EXPECT_EQ(c.getEnabledProtocols(), 48u);
    EXPECT_TRUE(c.getVerifyServer());
    c.setProtocol(4);
    EXPECT_EQ(c.getEnabledProtocols(), 192u);
    c.setProtocol(7);
    EXPECT_EQ(c.getProtocol(), 3);
    EXPECT_EQ(c.getEnabledProtocols(), 48u);
    c.setReadTimeout(0);
    EXPECT_EQ(c.getSocket().getReadTimeoutMs(), 1u);

    RecordingLog log;
    EXPECT_FALSE(c.shutdown(log));
    EXPECT_TRUE(log.has("E:Cannot shutdown channel, no context exists"));
    EXPECT_TRUE(c.sendBytes("x", 0, log, nullptr));
    EXPECT_FALSE(c.sendBytes("x", 1, log, nullptr));
    EXPECT_TRUE(log.has("E:Cannot send data, no context exists"));
}

class SChannelVersion : public SChannelPeer,
                        public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
};

TEST_P(SChannelVersion, EchoAndCloseNotification)
{
    startServer("server", {"-rev", GetParam().first});
    ASSERT_TRUE(channel.connect(log)) << log.all() << server.process.output();
    EXPECT_TRUE(log.has("I:Secure Channel Established."));
    EXPECT_TRUE(log.has(std::string("protocol=") + GetParam().second)) << log.all();
    EXPECT_TRUE(log.hasPrefix("cipher="));
    EXPECT_EQ(channel.getSocket().getReadTimeoutMs(), SChannel::kHandshakeReadTimeoutMs);

    ASSERT_TRUE(channel.sendBytes("hello tls\n", 10, log, nullptr));
    EXPECT_EQ(receiveAtLeast(10), "slt olleh\n");

    ASSERT_TRUE(channel.sendBytes("CLOSE\n", 6, log, nullptr));
    bool ended = false;
    receiveAtLeast(1000, &ended);
    EXPECT_TRUE(ended) << log.all();
    EXPECT_TRUE(log.has("E:End of session has been signalled."));
    EXPECT_TRUE(channel.shutdown(log)) << log.all();
    EXPECT_TRUE(log.has("I:Secure Channel Shutdown."));
    EXPECT_TRUE(channel.isConnected());
}

INSTANTIATE_TEST_SUITE_P(Tls12And13, SChannelVersion,
                         ::testing::Values(std::make_pair("-tls1_2", "TLSv1.2"),
                                           std::make_pair("-tls1_3", "TLSv1.3")));

TEST_F(SChannelPeer, ServerCheckFailsWithTheRightName)
{
    struct Case {
        const char* cert;
        bool testCa;
        const char* name;
        const char* status;
    };
    const Case cases[] = {
        {"expired", true, "CERT_E_EXPIRED", "Status = 0x800b0101"},
        {"wronghost", true, "CERT_E_CN_NO_MATCH", "Status = 0x800b010f"},
        {"selfsigned", true, "CERT_E_UNTRUSTEDROOT", "Status = 0x800b0109"},
        // The system trust store does not know the test root.
        {"server", false, "CERT_E_CHAINING", "Status = 0x800b010a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        TempDir dir;
        TlsServer s;
        ASSERT_TRUE(s.start(c.cert, {"-rev"}, dir.path()));
        SChannel ch;
        ch.setHostname("127.0.0.1");
        ch.setPort(s.port);
        if (c.testCa) ch.setTrustedCaFile(pki("ca.pem").c_str());
        RecordingLog l;
        EXPECT_FALSE(ch.connect(l));
        EXPECT_TRUE(l.has(std::string("WinVerifyTrustError=") + c.name)) << l.all();
        EXPECT_TRUE(l.has(std::string("E:") + c.status)) << l.all();
        EXPECT_TRUE(l.has("E:Error authenticating server credentials."));
        // Nothing can be sent over a channel that failed its check.
        EXPECT_FALSE(ch.sendBytes("secret", 6, l, nullptr));
    }
}

TEST_F(SChannelPeer, CheckTurnedOffAndByNameAndIPv6Address)
{
    startServer("wronghost");
    channel.setVerifyServer(false);
    ASSERT_TRUE(channel.connect(log)) << log.all();
    EXPECT_TRUE(log.has("I:Server certificate verification is turned off."));
    EXPECT_TRUE(log.hasPrefix("unverifiedProblem=")) << log.all();
    channel.releaseHandles();

    TempDir dir;
    TlsServer good;
    ASSERT_TRUE(good.start("server", {"-rev"}, dir.path()));
    SChannel byName;
    byName.setHostname("localhost");
    byName.setPort(good.port);
    byName.setTrustedCaFile(pki("ca.pem").c_str());
    RecordingLog l;
    EXPECT_TRUE(byName.connect(l)) << l.all();

    TempDir dir6;
    TlsServer overIpv6;
    ASSERT_TRUE(overIpv6.start("server", {"-rev"}, dir6.path(), "::1"))
        << overIpv6.process.output();
    SChannel byAddress;
    byAddress.setHostname("::1");
    byAddress.setPort(overIpv6.port);
    byAddress.setTrustedCaFile(pki("ca.pem").c_str());
    RecordingLog l6;
    EXPECT_TRUE(byAddress.connect(l6)) << l6.all();
}

TEST_F(SChannelPeer, RecordsLargerThan16KbBothWays)
{
    std::string file(300000, '\0');
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>('a' + i % 26);
    varnock_test::writeFileBytes(work.file("big.txt"), file);
    startServer("server", {"-WWW"});
    ASSERT_TRUE(channel.connect(log)) << log.all();
    const std::string get = "GET /big.txt HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(channel.sendBytes(get.data(), static_cast<u32>(get.size()), log, nullptr));
    bool ended = false;
    const std::string reply = receiveAtLeast(100000000, &ended);
    const size_t bodyAt = reply.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos) << log.all();
    EXPECT_EQ(reply.substr(bodyAt + 4), file);

    TempDir dir;
    TlsServer rev;
    ASSERT_TRUE(rev.start("server", {"-rev"}, dir.path()));
    SChannel ch;
    ch.setHostname("127.0.0.1");
    ch.setPort(rev.port);
    ch.setTrustedCaFile(pki("ca.pem").c_str());
    RecordingLog l;
    ASSERT_TRUE(ch.connect(l)) << l.all();
    const std::string line = std::string(40000, 'q') + "\n";
    ASSERT_TRUE(ch.sendBytes(line.data(), static_cast<u32>(line.size()), l, nullptr));
    std::string echoed;
    bool sessionEnded = false;
    while (std::count(echoed.begin(), echoed.end(), 'q') < 40000 && !sessionEnded) {
        DataBuffer out;
        ASSERT_TRUE(ch.receiveBytes(out, sessionEnded, l)) << l.all();
        echoed += text(out);
    }
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), 'q'), 40000);
}

TEST_F(SChannelPeer, StartTlsTakesOverThePlainConnection)
{
    startServer("server");
    for (bool inject : {false, true}) {
        SCOPED_TRACE(inject ? "with injected bytes" : "clean");
        ScriptedPeer smtp;
        smtp.send("220 mail ready\r\n")
            .expect("STARTTLS\r\n")
            .send(inject ? "220 go ahead\r\nRSET\r\n" : "220 go ahead\r\n")
            .relayTo(server.port);
        smtp.start();
        VarnockSocket plain;
        RecordingLog l;
        bool hostNotFound = false;
        ASSERT_TRUE(plain.connect("127.0.0.1", smtp.port(), l, hostNotFound));
        StringBuffer reply;
        ASSERT_TRUE(plain.receiveUntil(reply, "\r\n", 4000, false, l, nullptr));
        ASSERT_TRUE(plain.sendString(StringBuffer("STARTTLS\r\n"), l, nullptr));
        ASSERT_TRUE(plain.receiveUntil(reply, "\r\n", 4000, false, l, nullptr));
        EXPECT_STREQ(reply.getString(), "220 go ahead\r\n");

        SChannel tls;
        tls.setHostname("127.0.0.1");
        tls.setTrustedCaFile(pki("ca.pem").c_str());
        ASSERT_TRUE(tls.convertToTls(plain, l)) << l.all();
        EXPECT_FALSE(plain.isConnected());
        EXPECT_EQ(l.has("plaintextBytesDiscarded=6"), inject) << l.all();
        ASSERT_TRUE(tls.sendBytes("EHLO\n", 5, l, nullptr));
        DataBuffer out;
        bool ended = false;
        ASSERT_TRUE(tls.receiveBytes(out, ended, l)) << l.all();
        EXPECT_EQ(text(out), "OLHE\n");
    }
}

TEST_F(SChannelPeer, ProxyTunnelOpensOnlyOn2xx)
{
    startServer("server");
    struct Case {
        const char* reply;
        bool opens;
    };
    for (const Case& c : {Case{"HTTP/1.1 200 Connection established\r\n\r\n", true},
                          Case{"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
                          Case{"SSH-2.0-OpenSSH\r\n\r\n", false}}) {
        SCOPED_TRACE(c.reply);
        ScriptedPeer proxy;
        proxy
            .expect("CONNECT 127.0.0.1:" + std::to_string(server.port) +
                    " HTTP/1.0\r\nUser-Agent: Varnock\r\n\r\n")
            .send(c.reply);
        if (c.opens) proxy.relayTo(server.port);
        proxy.start();
        SChannel ch;
        ch.setHostname("127.0.0.1");
        ch.setPort(server.port);
        ch.setTrustedCaFile(pki("ca.pem").c_str());
        ch.setHttpProxy("127.0.0.1", proxy.port());
        RecordingLog l;
        EXPECT_EQ(ch.connect(l), c.opens) << l.all();
        if (!c.opens) {
            EXPECT_TRUE(l.has("E:The proxy server did not open the tunnel")) << l.all();
        }
        ch.getSocket().close();
        EXPECT_EQ(proxy.finish(), "");
    }
}

TEST_F(SChannelPeer, ServersThatBreakOffOrSpeakSomethingElse)
{
    struct Case {
        const char* name;
        const char* send;
        const char* logged;
    };
    const Case cases[] = {
        {"closes at once", "", "E:Error reading data from server in handshake loop"},
        {"answers in plain text", "HTTP/1.1 400 Bad Request\r\n\r\n",
         "E:Aborting because of fatal error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        if (*c.send)
            peer.send(c.send);
        else
            peer.pause(20);
        peer.close();
        peer.start();
        SChannel ch;
        ch.setHostname("127.0.0.1");
        ch.setPort(peer.port());
        RecordingLog l;
        EXPECT_FALSE(ch.connect(l));
        EXPECT_TRUE(l.has(c.logged)) << l.all();
        EXPECT_TRUE(l.has("E:Error performing handshake")) << l.all();
    }
}

TEST_F(SChannelPeer, RenegotiationAndKeyUpdateMidStream)
{
    // s_server's interactive mode: "r" on its input renegotiates (TLS 1.2), "K" sends a key
    // update that asks for ours (TLS 1.3); other lines go to the client as data.
    struct Case {
        const char* version;
        const char* command;
    };
    for (const Case& c : {Case{"-tls1_2", "r\n"}, Case{"-tls1_3", "K\n"}}) {
        SCOPED_TRACE(c.version);
        TempDir dir;
        TlsServer s;
        ASSERT_TRUE(s.start("server", {c.version}, dir.path()));
        SChannel ch;
        ch.setHostname("127.0.0.1");
        ch.setPort(s.port);
        ch.setTrustedCaFile(pki("ca.pem").c_str());
        RecordingLog l;
        ASSERT_TRUE(ch.connect(l)) << l.all();
        ASSERT_TRUE(ch.sendBytes("before\n", 7, l, nullptr));
        ASSERT_TRUE(s.process.writeInput(c.command));
        // s_server takes a command only as a read of its own.
        usleep(200000);
        ASSERT_TRUE(s.process.writeInput("after the update\n"));
        std::string got;
        bool ended = false;
        while (got.find("after the update\n") == std::string::npos && !ended) {
            DataBuffer out;
            ASSERT_TRUE(ch.receiveBytes(out, ended, l)) << l.all() << s.process.output();
            got += text(out);
        }
        EXPECT_EQ(got, "after the update\n");
        ASSERT_TRUE(ch.sendBytes("still here\n", 11, l, nullptr)) << l.all();
        std::string serverSide;
        for (int i = 0; i < 200 && serverSide.find("still here") == std::string::npos; ++i) {
            usleep(10000);
            serverSide = s.process.output();
        }
        EXPECT_NE(serverSide.find("still here"), std::string::npos) << serverSide;
    }
}

TEST_F(SChannelPeer, ServerGoneWithoutCloseNotificationIsAFailure)
{
    startServer("server");
    ASSERT_TRUE(channel.connect(log)) << log.all();
    channel.setReadTimeout(5);
    server.process.stop();
    DataBuffer out;
    bool ended = true;
    EXPECT_FALSE(channel.receiveBytes(out, ended, log));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(log.has("E:Failed to read SChannel response (3)")) << log.all();
}

TEST_F(SChannelPeer, OldProtocolsAreNeverNegotiated)
{
    // The server offers TLS 1.1 only, with its security level lowered so that it really would.
    startServer("server", {"-rev", "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    EXPECT_FALSE(channel.connect(log));
    EXPECT_TRUE(log.has("E:Error performing handshake")) << log.all();
}
