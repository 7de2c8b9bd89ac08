// The IMAP engine against scripted servers: tags, the line of every command, responses collected
// by counting literal bytes, data kept for the next command, the logins and every way they are
// refused, APPEND's exact bytes, and the failures of a response that does not arrive whole.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/CramMD5.h>
#include <varnock/mail/Imap.h>
#include <varnock/mail/ImapResultSet.h>
#include <varnock/net/NtlmWire.h>

#include "ImapTestUtil.h"
#include "support/Base64Text.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::base64Text;
using imap_test::kGreeting;
using imap_test::tagAt;
using varnock_test::RecordingLog;
using varnock_test::ScriptedPeer;

namespace {

bool connectTo(Imap& imap, ScriptedPeer& peer, RecordingLog& log)
{
    StringBuffer greeting;
    return imap.connectImap(peer.host().c_str(), peer.port(), greeting, log);
}

std::string joined(const std::vector<StringBuffer>& lines)
{
    std::string out;
    for (const StringBuffer& l : lines)
        out.append(l.getString(), l.getSize());
    return out;
}

std::string str(const StringBuffer& b)
{
    return std::string(b.getString(), b.getSize());
}

} // namespace

TEST(Imap, TagsCountLikeAnOdometerAndWrap)
{
    Imap imap;
    StringBuffer tag;
    imap.nextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaab");
    for (int i = 2; i <= 26; ++i)
        imap.nextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaba");
    for (int i = 27; i <= 26 * 26 * 26 * 26; ++i)
        imap.nextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaaa");
    imap.nextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaab");
}

TEST(Imap, EveryCommandSendsItsLine)
{
    using Run = std::function<bool(Imap&, RecordingLog&)>;
    struct Case {
        const char* line; // after the tag
        Run run;
    };
    const Case cases[] = {
        {" FETCH 7 (FLAGS RFC822)",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.fetchSingleComplete(7, rs, l);
         }},
        {" UID FETCH 4000000000 (FLAGS RFC822)",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.uidFetchSingleComplete(4000000000u, rs, l);
         }},
        {" SEARCH SUBJECT \"a b\"",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.search("SUBJECT \"a b\" \t ", rs, l);
         }},
        {" UID SEARCH ALL",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.uidSearch("ALL", rs, l);
         }},
        {" NOOP",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.sendRawCommand("  NOOP \t", rs, l);
         }},
        {" LIST \"\" \"%\"",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.listMailboxes(nullptr, "", v, l);
         }},
        {" LIST \"Work/\" \"*\"",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.listMailboxes("Work/", "*", v, l);
         }},
        {" SELECT \"My \\\"box\\\" \\\\ x\"",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.selectMailbox("My \"box\" \\ x", rs, l);
         }},
        {" FETCH 7 (FLAGS BODY.PEEK[])",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             i.setPeekMode(true);
             return i.fetchSingleComplete(7, rs, l);
         }},
        {" EXAMINE \"INBOX\"",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.examineMailbox("INBOX", rs, l);
         }},
        {" EXPUNGE",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.expunge(v, l);
         }},
        {" CLOSE",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.closeMailbox(v, l);
         }},
        {" CREATE \"New box\"",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.createMailbox("New box", v, l);
         }},
        {" DELETE \"Old\"",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.deleteMailbox("Old", v, l);
         }},
        {" RENAME \"A\" \"B c\"",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.renameMailbox("A", "B c", v, l);
         }},
        {" UID FETCH 1,3:5 (FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.fetchMultipleSummaries("1,3:5", true, rs, l);
         }},
        {" FETCH 9 (FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.fetchSummary(9, false, rs, l);
         }},
        {" UID FETCH 12 (FLAGS)",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.fetchFlags(12, true, rs, l);
         }},
        {" UID FETCH 1:* (FLAGS)",
         [](Imap& i, RecordingLog& l) {
             ImapResultSet rs;
             return i.fetchAllUids(rs, l);
         }},
        {" COPY 3 \"Archive 2\"",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.copy(3, false, "Archive 2", v, l);
         }},
        {" UID STORE 5 +FLAGS.SILENT (\\Seen)",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.setFlag(5, true, true, "Seen", v, l);
         }},
        {" STORE 5 -FLAGS.SILENT ($Work \\Flagged)",
         [](Imap& i, RecordingLog& l) {
             std::vector<StringBuffer> v;
             return i.storeFlags(5, false, false, "$Work \\Flagged", v, l);
         }},
    };
    ScriptedPeer peer;
    peer.send(kGreeting);
    int n = 1;
    for (const Case& c : cases) {
        const std::string tag = tagAt(n++);
        peer.expect(tag + c.line + "\r\n").send(tag + " OK done\r\n");
    }
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log)) << log.all();
    n = 1;
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run(imap, log)) << c.line << "\n" << log.all();
        StringBuffer last;
        imap.getLastCommand(last);
        EXPECT_EQ(str(last), tagAt(n++) + c.line);
    }
    imap.disconnect();
    EXPECT_EQ(peer.finish(), "");
}

TEST(Imap, NamesWithEightBitBytesGoAsLiterals)
{
    const std::string name = "Ma&AOk-l \xc3\xa9t\xc3\xa9";
    ScriptedPeer peer;
    peer.send(kGreeting)
        .expect("aaab CREATE {" + std::to_string(name.size()) + "}\r\n")
        .send("+ go ahead\r\n")
        .expect(name + "\r\n")
        .send("aaab OK created\r\n")
        // A literal the server refuses: its tagged line is the response.
        .expect("aaac DELETE {")
        .send("aaac NO [CANNOT] no\r\n");
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    std::vector<StringBuffer> lines;
    EXPECT_TRUE(imap.createMailbox(name.c_str(), lines, log)) << log.all();
    EXPECT_EQ(joined(lines), "aaab OK created\r\n");
    lines.clear();
    EXPECT_TRUE(imap.deleteMailbox(name.c_str(), lines, log));
    EXPECT_EQ(joined(lines), "aaac NO [CANNOT] no\r\n");
    imap.disconnect();
    EXPECT_EQ(peer.finish(), "");
}

TEST(Imap, LiteralsAreCountedNotSearchedForTags)
{
    // The literal holds lines that begin with the tag, an untagged line and a lone brace
    // announcement; the second literal ends without a line break.
    const std::string body = "aaab OK fake\r\n* 9 EXISTS\r\naaab BAD\r\nLast {3}\r\n";
    const std::string response =
        "* 1 FETCH (FLAGS (\\Seen) BODY[] {" + std::to_string(body.size()) + "}\r\n" + body +
        " BODY[HEADER] {5}\r\nHello)\r\n" + "* 2 FETCH (FLAGS ())\r\naaab OK FETCH completed\r\n";
    ScriptedPeer peer;
    peer.send(kGreeting).expect("aaab FETCH 1").sendInPieces(response, 7, 1);
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    ImapResultSet rs;
    ASSERT_TRUE(imap.fetchSingleComplete(1, rs, log)) << log.all();
    EXPECT_EQ(joined(rs.getArray()), response);
    EXPECT_TRUE(rs.isOK());
    EXPECT_EQ(str(rs.getArray().back()), "aaab OK FETCH completed\r\n");
    EXPECT_EQ(str(rs.getArray()[0]),
              "* 1 FETCH (FLAGS (\\Seen) BODY[] {" + std::to_string(body.size()) + "}\r\n");
    EXPECT_EQ(str(rs.getArray()[1]), "aaab OK fake\r\n");
    // Literal bytes without a line end are joined with the rest of their line.
    EXPECT_EQ(str(rs.getArray()[6]), "Hello)\r\n");
    EXPECT_EQ(peer.finish(), "");
}

TEST(Imap, UntaggedDataAfterATaggedLineWaitsForTheNextCommand)
{
    ScriptedPeer peer;
    peer.send(kGreeting)
        .expect("aaab SEARCH ALL\r\n")
        .send("* SEARCH 1 2 3\r\naaab OK done\r\n* 3 EXPUNGE\r\n")
        .pause(50)
        .send("* 2 EXISTS\r\n")
        .expect("aaac NOOP\r\n")
        .send("* 1 RECENT\r\naaac OK noop\r\n");
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    ImapResultSet first, second;
    ASSERT_TRUE(imap.search("ALL", first, log));
    EXPECT_EQ(joined(first.getArray()), "* SEARCH 1 2 3\r\naaab OK done\r\n");
    ASSERT_TRUE(imap.sendRawCommand("NOOP", second, log)) << log.all();
    EXPECT_EQ(joined(second.getArray()),
              "* 3 EXPUNGE\r\n* 2 EXISTS\r\n* 1 RECENT\r\naaac OK noop\r\n");
    EXPECT_TRUE(second.isOK());
    EXPECT_EQ(peer.finish(), "");
}

TEST(Imap, AFiveMegabyteLineArrivesWhole)
{
    std::string line = "* SEARCH";
    for (int i = 1; line.size() < 5 * 1024 * 1024; ++i)
        line += " " + std::to_string(i);
    line += "\r\n";
    ScriptedPeer peer;
    peer.send(kGreeting).expect("aaab SEARCH ALL\r\n").send(line + "aaab OK done\r\n");
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    ImapResultSet rs;
    ASSERT_TRUE(imap.search("ALL", rs, log)) << log.all();
    ASSERT_EQ(rs.getArray().size(), 2u);
    EXPECT_TRUE(str(rs.getArray()[0]) == line);
    EXPECT_TRUE(rs.isOK());
    EXPECT_EQ(peer.finish(), "");
}

TEST(Imap, ResponsesThatDoNotArriveWholeFail)
{
    struct Case {
        const char* name;
        std::string reply;
        bool stall;          // keep the connection open after the reply
        u64 maxLiteral;      // 0: the default
        const char* logText; // what the failure logs
    } cases[] = {
        {"negative literal", "* 1 FETCH (BODY[] {-5}\r\nabc)\r\naaab OK\r\n", true, 0,
         "E:The IMAP server announced a literal with a malformed size."},
        {"huge literal", "* 1 FETCH (BODY[] {99999999999999999999}\r\n", true, 0,
         "E:The IMAP server announced a literal with a malformed size."},
        {"beyond the limit", "* 1 FETCH (BODY[] {999999999}\r\nabc", true, 1000000,
         "E:The IMAP server announced a literal larger than the limit."},
        // Within the limit: nothing is set aside for it, and the close ends the read.
        {"cut literal", "* 1 FETCH (BODY[] {999999999}\r\nabc", false, 0,
         "E:The IMAP response ended inside a literal."},
        {"stalled literal", "* 1 FETCH (BODY[] {100}\r\n0123456789", true, 0,
         "E:No response data arrived within the read time-out."},
        {"stalled line", "* 1 FETCH (FLAGS", true, 0,
         "E:No response data arrived within the read time-out."},
        {"closed before the tagged line", "* 1 EXISTS\r\n", false, 0,
         "E:The server closed the connection in the middle of a response."},
        {"line beyond the limit", "* SEARCH 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
         true, 16, "E:The server sent a line longer than the limit for one line."},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.send(kGreeting).expect("aaab FETCH 1").send(c.reply);
        if (c.stall) peer.holdOpen();
        peer.start();
        Imap imap;
        RecordingLog log;
        ASSERT_TRUE(connectTo(imap, peer, log)) << c.name;
        imap.setReadTimeout(1);
        if (c.maxLiteral) imap.setMaxLiteralSize(c.maxLiteral);
        ImapResultSet rs;
        EXPECT_FALSE(imap.fetchSingleComplete(1, rs, log)) << c.name;
        EXPECT_TRUE(log.has(c.logText)) << c.name << "\n" << log.all();
        // The stream is out of step: the connection is closed and the next command fails.
        EXPECT_FALSE(imap.isConnected()) << c.name;
        ImapResultSet next;
        EXPECT_FALSE(imap.fetchFlags(1, false, next, log)) << c.name;
        EXPECT_TRUE(log.has("E:Failed to send FETCH command")) << c.name;
        peer.finish();
    }
}

TEST(Imap, ArgumentsWithLineBreaksAreRefusedBeforeATagIsTaken)
{
    using Run = std::function<bool(Imap&, RecordingLog&)>;
    const Run runs[] = {
        [](Imap& i, RecordingLog& l) {
            ImapResultSet rs;
            return i.selectMailbox("INBOX\r\nA1 DELETE x", rs, l);
        },
        [](Imap& i, RecordingLog& l) {
            ImapResultSet rs;
            return i.search("ALL\n", rs, l);
        },
        [](Imap& i, RecordingLog& l) {
            ImapResultSet rs;
            return i.sendRawCommand("NOOP\rX", rs, l);
        },
        [](Imap& i, RecordingLog& l) {
            std::vector<StringBuffer> v;
            return i.storeFlags(1, false, true, "\\Seen)\r\nX", v, l);
        },
        [](Imap& i, RecordingLog& l) {
            std::vector<StringBuffer> v;
            return i.setFlag(1, false, true, "Seen\n", v, l);
        },
        [](Imap& i, RecordingLog& l) {
            std::vector<StringBuffer> v;
            return i.copy(1, true, "a\nb", v, l);
        },
        [](Imap& i, RecordingLog& l) {
            std::vector<StringBuffer> v;
            return i.renameMailbox("a", "b\r", v, l);
        },
        [](Imap& i, RecordingLog& l) {
            std::vector<StringBuffer> v;
            return i.listMailboxes("\n", "*", v, l);
        },
        [](Imap& i, RecordingLog& l) {
            ImapResultSet rs;
            return i.fetchMultipleSummaries("1\r\n", false, rs, l);
        },
        [](Imap& i, RecordingLog& l) {
            ImapResultSet rs;
            return i.appendMime("Box\r\n", StringBuffer("x"), false, false, false, false, false, rs,
                                l);
        },
    };
    ScriptedPeer peer;
    peer.send(kGreeting).expect("aaab NOOP\r\n").send("aaab OK\r\n");
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    for (const Run& run : runs) {
        log.lines.clear();
        EXPECT_FALSE(run(imap, log));
        EXPECT_TRUE(log.has("E:Refusing to send an IMAP command: an argument holds CR or LF."))
            << log.all();
    }
    ImapResultSet rs;
    EXPECT_TRUE(imap.sendRawCommand("NOOP", rs, log));
    imap.disconnect();
    EXPECT_EQ(peer.finish(), "");
    EXPECT_EQ(peer.received(), "aaab NOOP\r\n");
}

TEST(Imap, LoginSucceedsOnlyOnItsOwnTaggedOk)
{
    struct Case {
        const char* name;
        std::string reply;
        bool ok;
        const char* logText;
    } cases[] = {
        {"ok", "* CAPABILITY IMAP4rev1\r\naaab OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n", true,
         ""},
        {"no", "aaab NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", false,
         "E:Received failed login response from IMAP server"},
        {"incorrect password", "aaab NO Incorrect Password\r\n", false,
         "E:Received 'incorrect password' response from IMAP server"},
        {"bad", "aaab BAD Error in IMAP command\r\n", false,
         "E:The IMAP server did not accept the login."},
        {"bye", "* BYE Too many invalid commands\r\n", false,
         "E:Failed to get IMAP server response to Login command"},
        {"garbage", "hello there\r\n\x01\x02\r\n", false,
         "E:Failed to get IMAP server response to Login command"},
        // An earlier command's tagged line is not this command's.
        {"stray tag", "aaaa OK earlier\r\n", false,
         "E:Failed to get IMAP server response to Login command"},
        {"tagged garbage", "aaab WHATEVER\r\n", false,
         "E:The IMAP server did not accept the login."},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.send(kGreeting).expect("aaab LOGIN \"joe\" \"pa\\\"ss\\\\word\"\r\n").send(c.reply);
        peer.start();
        Imap imap;
        imap.setAllowPlaintextLogin(true);
        RecordingLog log;
        ASSERT_TRUE(connectTo(imap, peer, log));
        StringBuffer response;
        EXPECT_EQ(imap.login("joe", "pa\"ss\\word", response, log), c.ok) << c.name << "\n"
                                                                          << log.all();
        EXPECT_TRUE(!*c.logText || log.has(c.logText)) << c.name << "\n" << log.all();
        if (c.ok) {
            EXPECT_EQ(str(response), c.reply);
        }
        EXPECT_EQ(log.all().find("pa\"ss"), std::string::npos) << c.name;
        StringBuffer last;
        imap.getLastCommand(last);
        EXPECT_EQ(last.getSize(), 0u);
        imap.disconnect();
        peer.finish();
    }
}

TEST(Imap, LoginIsRefusedWhereThePasswordWouldTravelUnprotected)
{
    struct Case {
        const char* greeting;
        bool allowPlaintext;
        const char* user;
        const char* logText;
    } cases[] = {
        {kGreeting, false, "joe",
         "E:Refusing to send the password with LOGIN over an unencrypted connection: connect with "
         "TLS or STARTTLS, or allow plaintext logins explicitly."},
        {"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] ready\r\n", true, "joe",
         "E:The IMAP server announced LOGINDISABLED: LOGIN is not used."},
        {kGreeting, true, "joe\r\nA1 DELETE INBOX",
         "E:Refusing to send the IMAP login: the user name or password holds CR or LF."},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.send(c.greeting).holdOpen();
        peer.start();
        Imap imap;
        imap.setAllowPlaintextLogin(c.allowPlaintext);
        RecordingLog log;
        ASSERT_TRUE(connectTo(imap, peer, log));
        StringBuffer response;
        EXPECT_FALSE(imap.login(c.user, "secret", response, log));
        EXPECT_TRUE(log.has(c.logText)) << log.all();
        imap.disconnect();
        peer.finish();
        EXPECT_EQ(peer.received(), "");
    }
}

TEST(Imap, LoginAsksForCapabilitiesAndSendsAnEightBitPasswordAsALiteral)
{
    const std::string password = "p\xc3\xa4ss";
    ScriptedPeer peer;
    peer.send("* OK ready\r\n")
        .expect("aaab CAPABILITY\r\n")
        .send("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\naaab OK\r\n")
        .expect("aaac LOGIN \"joe\" {5}\r\n")
        .send("+ OK\r\n")
        .expect(password + "\r\n")
        .send("aaac OK in\r\n");
    peer.start();
    Imap imap;
    imap.setStartTls(false);
    imap.setAllowPlaintextLogin(true);
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    StringBuffer response;
    EXPECT_TRUE(imap.login("joe", password.c_str(), response, log)) << log.all();
    EXPECT_TRUE(imap.hasCapability("auth=plain"));
    EXPECT_EQ(peer.finish(), "");
}

TEST(Imap, CramMd5NeedsTheTaggedOkOfItsCommand)
{
    const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
    const std::string answer = base64Text("tim b913a602c7eda7a495b4e6e7334d3890");
    struct Case {
        const char* name;
        std::string afterCommand; // the server's answer to AUTHENTICATE
        std::string afterAnswer;  // and to the response line
        bool ok;
        const char* logText;
    } cases[] = {
        {"ok", "+ " + base64Text(challenge) + "\r\n", "aaab OK done\r\n", true, ""},
        {"no", "+ " + base64Text(challenge) + "\r\n", "aaab NO [AUTHENTICATIONFAILED] failed\r\n",
         false, "E:Received failed login response from IMAP server"},
        {"bye", "+ " + base64Text(challenge) + "\r\n", "* BYE go away\r\n", false,
         "E:Failed to get IMAP server response to the CRAM-MD5 login"},
        {"not offered", "aaab NO unsupported mechanism\r\n", "", false,
         "E:Received failed login response from IMAP server"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.send(kGreeting).expect("aaab AUTHENTICATE CRAM-MD5\r\n").send(c.afterCommand);
        if (!c.afterAnswer.empty()) peer.expect(answer + "\r\n").send(c.afterAnswer);
        peer.start();
        Imap imap;
        RecordingLog log;
        ASSERT_TRUE(connectTo(imap, peer, log));
        StringBuffer response;
        EXPECT_EQ(imap.authenticateCramMd5("tim", "tanstaaftanstaaf", response, log), c.ok)
            << c.name << "\n"
            << log.all();
        EXPECT_TRUE(!*c.logText || log.has(c.logText)) << c.name << "\n" << log.all();
        EXPECT_EQ(log.all().find("tanstaaf"), std::string::npos);
        imap.disconnect();
        EXPECT_EQ(peer.finish(), "") << c.name;
    }
}

namespace {

std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A CHALLENGE message with a small target information.
std::string ntlmChallenge()
{
    const std::string name = utf16("SERVER");
    std::string ti = std::string("\x02\x00", 2) + std::string(1, char(name.size())) +
                     std::string(1, '\0') + name + std::string(4, '\0');
    std::string m(56, '\0');
    u8* p = reinterpret_cast<u8*>(&m[0]);
    std::memcpy(p, ntlm::SIGNATURE, 8);
    writeLe32(p + 8, ntlm::MESSAGE_CHALLENGE);
    ntlm::writeFieldDescriptor(p, 12, u16(name.size()), 56);
    writeLe32(p + 20, ntlm::NEGOTIATE_UNICODE | ntlm::NEGOTIATE_NTLM | ntlm::NEGOTIATE_TARGET_INFO |
                          ntlm::NEGOTIATE_EXTENDED_SESSIONSECURITY);
    std::memcpy(p + 24, "\xf0\x0d\xfa\xce\xca\xfe\xbe\xef", 8);
    ntlm::writeFieldDescriptor(p, 40, u16(ti.size()), u32(56 + name.size()));
    return m + name + ti;
}

} // namespace

TEST(Imap, NtlmFinalTokenNeedsTheTaggedOk)
{
    struct Case {
        const char* reply;
        bool ok;
        const char* logText;
    } cases[] = {
        {"aaab OK logged in\r\n", true, ""},
        {"aaab NO refused\r\n", false, "E:Received failed login response from IMAP server"},
        {"aaab BAD what\r\n", false, "E:The IMAP server did not accept the login."},
        {"* BYE\r\n", false, "E:Failed to get IMAP server response to the NTLM login"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.send(kGreeting)
            .expect("aaab AUTHENTICATE NTLM\r\n")
            .send("+\r\n")
            .expect("\r\n")
            .send("+ " + base64Text(ntlmChallenge()) + "\r\n")
            .expect("\r\n")
            .send(c.reply);
        peer.start();
        Imap imap;
        RecordingLog log;
        ASSERT_TRUE(connectTo(imap, peer, log));
        bool notSupported = true;
        EXPECT_EQ(imap.authenticateNtlm("User", "Password", "Domain", log, notSupported), c.ok)
            << c.reply << log.all();
        EXPECT_FALSE(notSupported);
        EXPECT_TRUE(!*c.logText || log.has(c.logText)) << c.reply << log.all();
        imap.disconnect();
        peer.finish();
    }
}

TEST(Imap, AppendSendsTheMessageBytesUnchanged)
{
    const std::string mime = "\r\n  Subject: spaced\r\n\r\nbody with trailing blanks  \r\n\r\n";
    ScriptedPeer peer;
    peer.send(kGreeting)
        .expect("aaab APPEND \"Sent Items\" (\\Seen \\Flagged) {" + std::to_string(mime.size()) +
                "}\r\n")
        .send("* 3 EXISTS\r\n+ Ready for literal data\r\n")
        .expect(mime + "\r\n")
        .send("aaab OK [APPENDUID 1 7] Append completed.\r\n")
        .expect("aaac APPEND \"Nope\" {1}\r\n")
        .send("aaac NO [TRYCREATE] Mailbox doesn't exist\r\n");
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    ImapResultSet rs;
    ASSERT_TRUE(imap.appendMime("Sent Items", StringBuffer(mime.data(), u32(mime.size())), true,
                                false, true, false, false, rs, log))
        << log.all();
    EXPECT_TRUE(rs.isOK());
    EXPECT_EQ(joined(rs.getArray()), "* 3 EXISTS\r\naaab OK [APPENDUID 1 7] Append completed.\r\n");
    StringBuffer sb;
    imap.getLastAppendedMime(sb);
    EXPECT_EQ(str(sb), mime);
    imap.getLastIntermediateResponse(sb);
    EXPECT_EQ(str(sb), "+ Ready for literal data\r\n");
    imap.getLastCommand(sb);
    EXPECT_EQ(str(sb), "aaab APPEND \"Sent Items\" (\\Seen \\Flagged) {" +
                           std::to_string(mime.size()) + "}");

    ImapResultSet refused;
    EXPECT_FALSE(imap.appendMime("Nope", StringBuffer("x"), false, false, false, false, false,
                                 refused, log));
    EXPECT_TRUE(log.has("E:The IMAP server refused the APPEND.")) << log.all();
    EXPECT_EQ(joined(refused.getArray()), "aaac NO [TRYCREATE] Mailbox doesn't exist\r\n");
    imap.disconnect();
    EXPECT_EQ(peer.finish(), "");
}

TEST(Imap, SelectAndExamineSetPeekModeOnlyOnOk)
{
    ScriptedPeer peer;
    peer.send(kGreeting)
        .expect("aaab EXAMINE \"INBOX\"\r\n")
        .send("* 1 EXISTS\r\naaab OK [READ-ONLY] done\r\n")
        .expect("aaac SELECT \"Missing\"\r\n")
        .send("aaac NO no such mailbox\r\n")
        .expect("aaad SELECT \"INBOX\"\r\n")
        .send("aaad OK [READ-WRITE] done\r\n");
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    ImapResultSet a, b, c;
    EXPECT_TRUE(imap.examineMailbox("INBOX", a, log));
    EXPECT_TRUE(imap.getPeekMode());
    imap.setPeekMode(false);
    EXPECT_TRUE(imap.getPeekMode());
    EXPECT_FALSE(imap.selectMailbox("Missing", b, log));
    EXPECT_TRUE(imap.getExamineMode());
    EXPECT_TRUE(imap.selectMailbox("INBOX", c, log));
    EXPECT_FALSE(imap.getPeekMode());
    EXPECT_FALSE(imap.getExamineMode());
    EXPECT_EQ(peer.finish(), "");
}

TEST(Imap, StartTlsIsUsedOnlyWhenOfferedAndMustBeAccepted)
{
    {
        // Not offered: the session stays plain, and says so.
        ScriptedPeer peer;
        peer.send("* OK ready\r\n")
            .expect("aaab CAPABILITY\r\n")
            .send("* CAPABILITY IMAP4rev1\r\naaab OK\r\n")
            .holdOpen();
        peer.start();
        Imap imap;
        RecordingLog log;
        ASSERT_TRUE(connectTo(imap, peer, log)) << log.all();
        EXPECT_FALSE(imap.isTlsActive());
        EXPECT_TRUE(log.has(
            "I:The IMAP server does not offer STARTTLS; the connection stays unencrypted."));
        EXPECT_EQ(imap.getReadTimeout(), 30);
        imap.disconnect();
        peer.finish();
    }
    {
        // Offered, then refused: the connect fails rather than going on in the clear.
        ScriptedPeer peer;
        peer.send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n")
            .expect("aaab STARTTLS\r\n")
            .send("aaab BAD not now\r\n");
        peer.start();
        Imap imap;
        RecordingLog log;
        EXPECT_FALSE(connectTo(imap, peer, log));
        EXPECT_TRUE(log.has("E:The IMAP server refused STARTTLS.")) << log.all();
        EXPECT_FALSE(imap.isConnected());
        peer.finish();
    }
}

TEST(Imap, LogoutCollectsByeAndTheTaggedLine)
{
    ScriptedPeer peer;
    peer.send(kGreeting)
        .expect("aaab LOGOUT\r\n")
        .send("* BYE Logging out\r\naaab OK Logout completed.\r\n");
    peer.start();
    Imap imap;
    RecordingLog log;
    ASSERT_TRUE(connectTo(imap, peer, log));
    StringBuffer response;
    EXPECT_TRUE(imap.logout(response));
    EXPECT_EQ(str(response), "* BYE Logging out\r\naaab OK Logout completed.\r\n");
    EXPECT_EQ(peer.finish(), "");
}
