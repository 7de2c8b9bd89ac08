// The POP3 session cache against dovecot over POP3S and over POP3 with STLS: listings into the
// cache, whole messages byte for byte as they were delivered (CRLF line ends, trailing blank
// lines and lines that begin with a dot kept), headers, and a deletion by UIDL that removes
// exactly that message from the Maildir.
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/PopCache.h>
#include <varnock/mail/PopConnImpl.h>

#include "MailManTestUtil.h"
#include "support/MailServers.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace varnock;
using mailman_test::unstuffed;
using varnock_test::DovecotServer;
using varnock_test::RecordingLog;

namespace {

const std::string kSeeded[] = {
    "From: a@example.test\r\nTo: tester@example.test\r\nSubject: first seeded\r\n\r\n"
    "Hello.\r\n.leading dot\r\n..two dots\r\n\r\n\r\n",
    "From: b@example.test\r\nTo: tester@example.test\r\nSubject: second seeded\r\n\r\n"
    "Second body.\r\n",
    "From: c@example.test\r\nTo: tester@example.test\r\nSubject: third seeded\r\n\r\n"
    "Third body.\r\n\r\n",
};

class PopCachePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        for (const std::string& m : kSeeded)
            ASSERT_TRUE(server.addMessage(DovecotServer::kUser, m));
    }

    void configure(PopCache& cache, bool tls)
    {
        cache.setTrustedCaFile(server.caFile().c_str());
        cache.configure(tls, "127.0.0.1", DovecotServer::kUser, DovecotServer::kPassword, false,
                        tls ? server.pop3sPort : server.pop3Port, 10, 10);
    }

    // The whole round: listings, messages, headers, a deletion by UIDL.
    void roundTrip(bool tls)
    {
        const std::multiset<std::string> before = server.messages(DovecotServer::kUser);
        ASSERT_EQ(before.size(), 4u);
        RecordingLog log;
        PopCache cache;
        configure(cache, tls);
        u32 count = 0, size = 0;
        ASSERT_TRUE(cache.getStat(count, size, &log)) << log.all();
        EXPECT_EQ(count, 4u);
        if (!tls) {
            EXPECT_TRUE(log.has("I:The connection was upgraded to TLS with STLS.")) << log.all();
        }
        ASSERT_TRUE(cache.refreshUidls(&log)) << log.all();
        ASSERT_TRUE(cache.loadSizes(&log)) << log.all();
        ASSERT_EQ(cache.entries().count(), 4);

        std::string secondUidl;
        std::set<std::string> fetched;
        for (int i = 0; i < cache.entries().count(); ++i) {
            const PopEntry* e = cache.entries().entryAt(i);
            ASSERT_TRUE(e->hasUidl() && e->hasSize());
            DataBuffer raw;
            ASSERT_TRUE(cache.fetchRaw(e->getNumber(), nullptr, &log, raw)) << log.all();
            const std::string text = unstuffed(raw);
            fetched.insert(text);
            if (text == kSeeded[1]) secondUidl = e->getUidl().getString();
            std::unique_ptr<Email2> header = cache.fetchHeader(e->getNumber(), 0, nullptr, &log);
            ASSERT_TRUE(header) << log.all();
            StringBuffer headerOnly, uidl;
            header->getHeaderField("VNZ-HeaderOnly", headerOnly);
            header->getUidl(uidl);
            EXPECT_STREQ(headerOnly.getString(), "true");
            EXPECT_TRUE(uidl.equalsSb(e->getUidl()));
        }
        for (const std::string& m : kSeeded)
            EXPECT_EQ(fetched.count(m), 1u) << "not fetched byte for byte:\n" << m;
        ASSERT_FALSE(secondUidl.empty());

        std::unique_ptr<Email2> whole =
            cache.fetchFull(cache.entries().findByUidl(secondUidl.c_str())->getNumber(), nullptr,
                            false, nullptr, false, &log, true);
        ASSERT_TRUE(whole) << log.all();
        StringBuffer subject;
        whole->getSubject(subject);
        EXPECT_STREQ(subject.getString(), "second seeded");

        OwnedPtrArray<StringBuffer> uidls;
        uidls.append(std::unique_ptr<StringBuffer>(new StringBuffer(secondUidl.c_str())));
        ASSERT_TRUE(cache.deleteUidls(uidls.fillTarget(), nullptr, true, &log)) << log.all();
        EXPECT_FALSE(cache.isConnected());

        std::multiset<std::string> expected = before;
        expected.erase(expected.find(kSeeded[1]));
        EXPECT_EQ(server.messages(DovecotServer::kUser), expected);
        EXPECT_EQ(log.all().find(DovecotServer::kPassword), std::string::npos);
    }

    DovecotServer server;
};

} // namespace

TEST_F(PopCachePeer, Pop3sRoundTrip)
{
    roundTrip(true);
}

TEST_F(PopCachePeer, Pop3WithStlsRoundTrip)
{
    roundTrip(false);
}

TEST_F(PopCachePeer, PlainLoginsAreRefusedWithoutTlsAndCertificatesAreChecked)
{
    {
        RecordingLog log;
        PopCache cache;
        configure(cache, false);
        cache.setStartTls(false);
        EXPECT_FALSE(cache.ensureConnected(&log, false));
        EXPECT_TRUE(log.has("E:Refusing to send the password with USER/PASS over a connection "
                            "that is not encrypted: the server did not offer STLS. Use POP3 over "
                            "SSL/TLS, or allow plaintext logins explicitly."))
            << log.all();
    }
    // Without the test CA the server's certificate is not trusted, over POP3S and STLS alike.
    for (bool tls : {true, false}) {
        RecordingLog log;
        PopCache cache;
        cache.configure(tls, "127.0.0.1", DovecotServer::kUser, DovecotServer::kPassword, false,
                        tls ? server.pop3sPort : server.pop3Port, 10, 10);
        EXPECT_FALSE(cache.ensureConnected(&log, false)) << tls;
        EXPECT_TRUE(log.hasPrefix("WinVerifyTrustError=")) << log.all();
    }
    // Over a checked channel the connection checks pass.
    RecordingLog log;
    PopCache cache;
    cache.setTrustedCaFile(server.caFile().c_str());
    EXPECT_TRUE(cache.checkSslConnection("127.0.0.1", server.pop3sPort, 10, 10, &log)) << log.all();
    EXPECT_TRUE(cache.checkConnection("127.0.0.1", server.pop3Port, 10, &log)) << log.all();
}

TEST_F(PopCachePeer, PlaintextAfterTheStlsGoAheadIsDropped)
{
    // A man in the middle answers STLS and slips a reply in before the handshake; the TLS that
    // follows is dovecot's (through a relay to its POP3S port), whose greeting then answers USER.
    varnock_test::ScriptedPeer relay;
    relay.send("+OK ready\r\n")
        .expect("CAPA\r\n")
        .send("+OK\r\nSTLS\r\n.\r\n")
        .expect("STLS\r\n")
        .send("+OK begin TLS\r\n-ERR injected in the clear\r\n")
        .relayTo(server.pop3sPort);
    relay.start();
    RecordingLog log;
    PopConnImpl pop;
    pop.setTrustedCaFile(server.caFile().c_str());
    // Every reply is now one behind (the TLS greeting answers USER), so the login ends at STAT;
    // what matters is that the injected line was never read as a reply.
    EXPECT_FALSE(pop.connectAndLogin("127.0.0.1", DovecotServer::kUser, DovecotServer::kPassword,
                                     false, relay.port(), 10, 10, log));
    EXPECT_TRUE(log.has("I:The connection was upgraded to TLS with STLS.")) << log.all();
    EXPECT_EQ(log.all().find("injected"), std::string::npos) << log.all();
    EXPECT_TRUE(log.hasPrefix("STAT_response=+OK")) << log.all();
    pop.closeConnection();
    relay.finish();
}
