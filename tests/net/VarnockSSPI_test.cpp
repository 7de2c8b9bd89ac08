// The login loop of VarnockSSPI against a server played in the test: the real NTLM package with a
// server that builds CHALLENGEs and checks AUTHENTICATEs itself, and scripted packages for the
// statuses the NTLM package never returns.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/net/NtlmV2.h>
#include <varnock/net/NtlmWire.h>
#include <varnock/net/PackageExchange.h>
#include <varnock/net/SecurityContext.h>
#include <varnock/net/SecurityCredentials.h>
#include <varnock/net/SecurityIdentity.h>
#include <varnock/net/SecurityLibrary.h>
#include <varnock/net/SecurityPackage.h>
#include <varnock/net/VarnockSSPI.h>
#include <varnock/platform/FileTime.h>

#include "support/HexText.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::bytesFromHex;
using varnock_test::hexDigits;
using varnock_test::RecordingLog;

namespace {

// Turns each input byte into one UTF-16LE unit with a zero high byte, so "User" becomes the 8
// bytes U 0 s 0 e 0 r 0. This holds for ASCII input; a multi-byte UTF-8 character would come out
// as several units.
std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Copies a buffer's raw bytes, zeros included, so tokens can be compared and joined as strings. An
// empty buffer takes the other branch, so its data pointer is not used.
std::string str(const DataBuffer& b)
{
    return b.getSize() ? std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize())
                       : std::string();
}

// Builds one attribute pair of the target information: id and byte length as little-endian 16-bit
// numbers, then the value. The length counts bytes, not characters: utf16("SERVER") gives length
// 12 and a pair of 16 bytes. An empty value gives a bare 4-byte header, the form of the closing
// pair.
std::string avPair(u16 id, const std::string& value)
{
    std::string h(4, '\0');
    writeLe16(reinterpret_cast<u8*>(&h[0]), id);
    writeLe16(reinterpret_cast<u8*>(&h[2]), u16(value.size()));
    return h + value;
}

// HMAC-MD5 with the key as first argument, while computeHmac takes the data first. The 16 raw
// bytes of the result can be compared directly with a slice of a message.
std::string hmac(const std::string& key, const std::string& data)
{
    u8 out[16];
    HmacMD5::computeHmac(data.data(), u32(data.size()), key.data(), int(key.size()), out);
    return std::string(reinterpret_cast<char*>(out), 16);
}

// The field a descriptor of the AUTHENTICATE names; empty when it lies outside the message.
std::string field(const std::string& m, u32 pos)
{
    // A descriptor takes 8 bytes: 16-bit length, 16-bit maximum length, 32-bit offset. The maximum
    // length is not looked at.
    if (m.size() < pos + 8) return std::string();
    const u8* p = reinterpret_cast<const u8*>(m.data());
    const u32 len = readLe16(p + pos), off = readLe32(p + pos + 4);
    // The sum is taken in 64 bits because it would wrap in 32: offset 0xFFFFFFFF with length 2
    // would add up to 1 and pass the bounds test.
    if (u64(off) + len > m.size()) return std::string();
    return m.substr(off, len);
}

// The one time value the server hands out. targetInfo() puts it in the timestamp pair and check()
// wants exactly this value back in the blob, so a client that filled in its own clock is refused.
const u64 kServerTime = 0x01D9C0DE12345678ull;

// A server that speaks NTLM: its CHALLENGE carries a target information of its own (with a
// timestamp unless told otherwise), and it accepts an AUTHENTICATE only when the NTLMv2 proof,
// the copied target information, the LM field and (with a timestamp) the MIC are right for the
// password it knows.
class FakeServer : public PackageExchange {
public:
    // These defaults match what the login() helper sends, so a test changes only the value it is
    // about.
    std::string user = "User", domain = "Domain", password = "Password";
    bool withTimestamp = true;
    // Makes exchangePackage fail as a broken connection would, before a token is recorded or an
    // answer made.
    bool failFirstExchange = false;
    // Plays a server that says yes to whatever final token it gets; check() is then skipped and
    // refusal stays empty.
    bool acceptAnyFinal = false;
    std::string malformedChallenge; // sent instead of a real CHALLENGE when set

    int exchanges = 0, finals = 0;
    // The raw bytes of the three messages of the latest login. The MIC covers all three, so
    // check() needs negotiate and challenge exactly as they went over the wire.
    std::string negotiate, challenge, final_;
    // The reason given by check(). It is empty after an accepted final, but also before any final
    // has come, so tests look at finals or the login's result as well.
    std::string refusal;

    // Counts the call first, so a failed exchange shows up in exchanges too. The challenge is kept
    // in the member before it is appended to the answer, since check() later computes the MIC over
    // it.
    bool exchangePackage(DataBuffer& answer, const DataBuffer& token, LogBase* log) override
    {
        ++exchanges;
        if (failFirstExchange) {
            if (log) log->logError("exchangePackage: failed to send package on socket");
            return false;
        }
        negotiate = str(token);
        challenge = malformedChallenge.empty() ? makeChallenge() : malformedChallenge;
        answer.append(challenge.data(), u32(challenge.size()));
        return true;
    }

    // Records the token before judging it, so a test can inspect final_ after a refusal too. The
    // answer of check() becomes both the return value and the stored refusal.
    bool sendFinal(const DataBuffer& token, LogBase* log) override
    {
        ++finals;
        final_ = str(token);
        refusal = acceptAnyFinal ? std::string() : check(final_);
        if (refusal.empty()) return true;
        if (log) log->logError("Logon denied.  Check username, password, and domain");
        return false;
    }

    // Builds the same bytes on each call as long as withTimestamp is unchanged. makeChallenge()
    // sends the list and check() builds it again to compare, so the flag must not change in the
    // middle of a login. With the timestamp the size is 16 + 16 + 32 + 12 + 4 = 80 bytes, without
    // it 68.
    std::string targetInfo() const
    {
        std::string ti = avPair(ntlm::AV_NB_DOMAIN_NAME, utf16("DOMAIN")) +
                         avPair(ntlm::AV_NB_COMPUTER_NAME, utf16("SERVER")) +
                         avPair(ntlm::AV_DNS_COMPUTER_NAME, utf16("server.example"));
        if (withTimestamp) {
            std::string t(8, '\0');
            // The 64-bit time goes out low half first, which together with writeLe32 makes one
            // little-endian 8-byte value, the form readLe64 reads back from the blob.
            writeLe32(reinterpret_cast<u8*>(&t[0]), u32(kServerTime));
            writeLe32(reinterpret_cast<u8*>(&t[4]), u32(kServerTime >> 32));
            ti += avPair(ntlm::AV_TIMESTAMP, t);
        }
        // The closing pair has to come last, because check() drops the final 4 bytes of this list
        // before comparing.
        return ti + avPair(ntlm::AV_EOL, "");
    }

    // Must be exactly 8 bytes, as makeChallenge() copies 8 into the message. The NTLMv2 proof and
    // the LMv2 response are both computed over it.
    const std::string serverChallenge = bytesFromHex("f00dfacecafebeef");

private:
    // A fixed part of 56 bytes is followed by the target name and the target information. With the
    // 12 bytes of "SERVER" the name lies at 56 and the information at 68; with an 80-byte list the
    // message is 148 bytes long. The zero-filled string leaves the reserved and version fields at
    // zero.
    std::string makeChallenge() const
    {
        const std::string name = utf16("SERVER"), ti = targetInfo();
        std::string m(56, '\0');
        u8* p = reinterpret_cast<u8*>(&m[0]);
        std::memcpy(p, ntlm::SIGNATURE, 8);
        writeLe32(p + 8, ntlm::MESSAGE_CHALLENGE);
        ntlm::writeFieldDescriptor(p, 12, u16(name.size()), 56);
        // Key exchange and signing are offered here on purpose of the test in check(): a client
        // that merely echoed the server's flags would send them back and be refused.
        writeLe32(p + 20, ntlm::NEGOTIATE_UNICODE | ntlm::NEGOTIATE_NTLM |
                              ntlm::NEGOTIATE_TARGET_INFO |
                              ntlm::NEGOTIATE_EXTENDED_SESSIONSECURITY | ntlm::NEGOTIATE_128 |
                              ntlm::NEGOTIATE_KEY_EXCH | ntlm::NEGOTIATE_SIGN);
        std::memcpy(p + 24, serverChallenge.data(), 8);
        ntlm::writeFieldDescriptor(p, 40, u16(ti.size()), u32(56 + name.size()));
        return m + name + ti;
    }

    // Empty when the AUTHENTICATE is right, else what is wrong with it.
    std::string check(const std::string& m) const
    {
        // The fixed part including the MIC ends at 72 + 16 = 88, so the fixed offsets read below
        // lie inside the message. The signature is compared over 8 bytes, which takes in the zero
        // that ends the literal.
        if (m.size() < 88 || m.compare(0, 8, "NTLMSSP", 8) != 0) return "not an AUTHENTICATE";
        const u8* p = reinterpret_cast<const u8*>(m.data());
        if (readLe32(p + 8) != 3) return "not an AUTHENTICATE";
        if (readLe32(p + 60) & (ntlm::NEGOTIATE_KEY_EXCH | ntlm::NEGOTIATE_SIGN))
            return "flags the client did not ask for";
        // Names are compared byte for byte, case included, before any key is computed. A wrong
        // password therefore gets past this line and fails at the proof.
        if (field(m, 36) != utf16(user) || field(m, 28) != utf16(domain)) return "names";
        const std::string nt = field(m, 20), lm = field(m, 12);
        // The least possible response is a 16-byte proof, the 28 fixed bytes of the blob and its 4
        // closing bytes. Below that, temp.size() - 32 further down would wrap around as an
        // unsigned number.
        if (nt.size() < 16 + 28 + 4) return "NT response too short";
        const std::string proof = nt.substr(0, 16), temp = nt.substr(16);

        const std::string pw = utf16(password), u = utf16(user), d = utf16(domain);
        u8 keyBytes[16];
        // The key depends on password, user and domain together, all in UTF-16LE. It is derived
        // from the account the server knows, not from the names in the message.
        NtlmV2::responseKeyNT(reinterpret_cast<const u8*>(pw.data()), pw.size(),
                              reinterpret_cast<const u8*>(u.data()), u.size(),
                              reinterpret_cast<const u8*>(d.data()), d.size(), keyBytes);
        const std::string key(reinterpret_cast<char*>(keyBytes), 16);
        // The proof is the HMAC over the server's challenge followed by the whole blob, so a
        // change to the time, the client challenge or the copied pairs would show here as well.
        if (hmac(key, serverChallenge + temp) != proof) return "NTProofStr";

        const u8* t = reinterpret_cast<const u8*>(temp.data());
        if (t[0] != 1 || t[1] != 1) return "blob version";
        const u64 time = readLe64(t + 8);
        const std::string clientChallenge = temp.substr(16, 8);
        // The pairs start after the 28 fixed bytes, and the blob's 4 closing bytes are cut off: 28
        // + 4 = 32. The client's own closing pair is still part of the result.
        const std::string pairs = temp.substr(28, temp.size() - 32);
        // Every server pair but MsvAvEOL comes back, in order, at the start of the client's list.
        const std::string ti = targetInfo();
        // Leaves out the closing pair, as the client may add pairs of its own before it. With the
        // timestamp, 76 of the 80 bytes must match; a shorter list from the client compares as
        // different.
        if (pairs.compare(0, ti.size() - 4, ti, 0, ti.size() - 4) != 0) return "target info";

        if (!withTimestamp) {
            FILETIME now;
            getSystemTimeAsFileTime(&now);
            const u64 n = fileTimeToU64(now);
            // Without a server timestamp the client uses its own clock, and up to ten minutes of
            // age are accepted. The test for a later time must come first, since n - time is
            // unsigned and would wrap.
            if (time > n || n - time > 600 * FILETIME_UNITS_PER_SECOND) return "blob time";
            // The LMv2 response is a 16-byte HMAC followed by the 8-byte client challenge, 24
            // bytes in all. The challenge must be the same one the blob carries.
            if (lm != hmac(key, serverChallenge + clientChallenge) + clientChallenge) return "LMv2";
            return std::string();
        }
        if (time != kServerTime) return "blob time is not the server's";
        // When the server sent a timestamp the LM response is replaced by 24 zero bytes, and the
        // login rests on the NT response alone.
        if (lm != std::string(24, '\0')) return "LM field not zero";
        // Value 2 in the flags pair announces a MIC. The literal needs its explicit length of 4,
        // or the string would end at the first zero byte.
        if (pairs.find(avPair(ntlm::AV_FLAGS, std::string("\x02\0\0\0", 4))) == std::string::npos)
            return "no MIC flag";
        std::string zeroed = m;
        // The client computed the MIC while its own field was zero, so bytes 72 to 87 are cleared
        // in a copy. The original is still needed to read the MIC that was sent.
        zeroed.replace(72, 16, 16, '\0');
        // The session base key serves directly as the MIC key because no key exchange was
        // negotiated; the flag check near the top makes sure of that. With key exchange a separate
        // session key would be used instead.
        const std::string sessionBaseKey = hmac(key, proof);
        if (hmac(sessionBaseKey, negotiate + challenge + zeroed) != m.substr(72, 16)) return "MIC";
        return std::string();
    }
};

// A package whose contexts return the statuses of a script, one per call, with a token each.
class ScriptedPackage : public SecurityPackage {
public:
    // Must hold at least one status before a context is used. Once the list is used up, its last
    // entry is returned again and again, which is how a one-entry script gives an endless
    // exchange.
    std::vector<SecStatus> script;
    SecStatus acquireStatus = secstatus::SEC_E_OK;
    // Mutable because contexts see the package through a const reference. It adds up the calls
    // from all contexts of this package.
    mutable int completions = 0;

    const char* name() const override { return "Scripted"; }
    const char* comment() const override { return "test"; }
    u32 maxToken() const override { return 64; }

    // On a failing status out is left as it was, so the caller has to go by the status.
    SecStatus acquireCredentials(const SecurityIdentity&, std::unique_ptr<SecurityCredentials>& out,
                                 LogBase*) const override
    {
        if (acquireStatus == secstatus::SEC_E_OK) out = std::make_unique<Credentials>(*this);
        return acquireStatus;
    }

private:
    // Refers to the package instead of copying its script, so the package must outlive its
    // contexts.
    class Context : public SecurityContext {
    public:
        explicit Context(const ScriptedPackage& p) : m_package(p) {}
        SecStatus initialize(const DataBuffer*, u32, u32, DataBuffer& output, u32& attributes,
                             LogBase*) override
        {
            attributes = 0;
            // The token is named before the step moves on: the first call yields "token0", the
            // second "token1". After the script's end the step stands still and the token repeats,
            // so {CONTINUE} gives token0, token1, token1 and so on.
            const std::string token = "token" + std::to_string(m_step);
            output.setData(token.data(), u32(token.size()));
            const auto& s = m_package.script;
            return m_step < s.size() ? s[m_step++] : s.back();
        }
        SecStatus complete(DataBuffer&) override
        {
            ++m_package.completions;
            return secstatus::SEC_E_OK;
        }

    private:
        const ScriptedPackage& m_package;
        size_t m_step = 0;
    };
    // Each newContext() call starts at step 0 with the same script, so a new login replays it from
    // the beginning.
    class Credentials : public SecurityCredentials {
    public:
        explicit Credentials(const ScriptedPackage& p) : m_package(p) {}
        std::unique_ptr<SecurityContext> newContext() const override
        {
            return std::make_unique<Context>(m_package);
        }

    private:
        const ScriptedPackage& m_package;
    };
};

// A peer that answers every token and records the finals.
class EchoPeer : public PackageExchange {
public:
    bool accept = false;
    std::vector<std::string> finals;
    int exchanges = 0;
    bool exchangePackage(DataBuffer& challenge, const DataBuffer&, LogBase*) override
    {
        ++exchanges;
        // The content does not matter, as the scripted context ignores its input token.
        challenge.append("answer", 6);
        return true;
    }
    bool sendFinal(const DataBuffer& token, LogBase*) override
    {
        finals.push_back(str(token));
        return accept;
    }
};

// Gives a test a library with one scripted package, plus a way to change that package afterwards.
// The library must be kept alive for as long as a VarnockSSPI uses it.
struct ScriptedLibrary {
    // Not owned: it points into the library and is valid while the library lives.
    ScriptedPackage* package;
    std::unique_ptr<SecurityLibrary> library;
    ScriptedLibrary()
    {
        auto p = std::make_unique<ScriptedPackage>();
        package = p.get();
        std::vector<std::unique_ptr<SecurityPackage>> list;
        list.push_back(std::move(p));
        library = std::make_unique<SecurityLibrary>(std::move(list));
    }
};

// Runs one login as "User" on a fresh VarnockSSPI, so nothing carries over between calls. With the
// default arguments it matches the account a default FakeServer knows.
bool login(FakeServer& server, RecordingLog& log, const char* password = "Password",
           const char* domain = "Domain")
{
    VarnockSSPI sspi;
    const int package = sspi.findPackage("NTLM");
    EXPECT_EQ(package, 0);
    sspi.setPackageExchange(&server);
    return sspi.authenticate(package, domain, "User", password, &log);
}

} // namespace

// Package lookup ignores case but wants the whole name, so "NTLMX" is not found. A null name gives
// -1, the same answer as an unknown one.
TEST(VarnockSSPI, PackagesOfTheLibrary)
{
    VarnockSSPI sspi;
    EXPECT_EQ(sspi.getPackageCount(), 1);
    EXPECT_EQ(sspi.findPackage("NTLM"), 0);
    EXPECT_EQ(sspi.findPackage("ntlm"), 0);
    EXPECT_EQ(sspi.findPackage("NTLMX"), -1);
    EXPECT_EQ(sspi.findPackage(nullptr), -1);
    // There is no MSN package on this system: the callers' missing-package path applies.
    EXPECT_EQ(sspi.findPackage("MSN"), -1);

    // A null library means no packages at all, not a fallback to the default library.
    VarnockSSPI none(nullptr);
    EXPECT_EQ(none.getPackageCount(), 0);
    EXPECT_EQ(none.findPackage("NTLM"), -1);
}

TEST(VarnockSSPI, LoginSucceedsWithAndWithoutTheServersTimestamp)
{
    for (bool timestamp : {true, false}) {
        FakeServer server;
        server.withTimestamp = timestamp;
        RecordingLog log;
        EXPECT_TRUE(login(server, log)) << timestamp << " " << server.refusal << "\n" << log.all();
        EXPECT_EQ(server.exchanges, 1);
        EXPECT_EQ(server.finals, 1);
        EXPECT_EQ(server.refusal, "");
        // The length of 12 is given because the expected bytes contain zeros: the 8-byte
        // signature, then message type 1 as a little-endian 32-bit number.
        EXPECT_EQ(server.negotiate.substr(0, 12), std::string("NTLMSSP\0\1\0\0\0", 12));
    }
}

TEST(VarnockSSPI, TheUserNameMayBeTypedInAnotherCase)
{
    FakeServer server;
    RecordingLog log;
    VarnockSSPI sspi;
    sspi.setPackageExchange(&server);
    // check() compares names byte for byte, so this passes only if the client sends the name in
    // the case it was typed.
    server.user = "uSER";
    EXPECT_TRUE(sspi.authenticate(0, "Domain", "uSER", "Password", &log)) << server.refusal;
}

TEST(VarnockSSPI, ASecondLoginOnTheSameObjectStartsAfresh)
{
    VarnockSSPI sspi;
    for (const char* password : {"wrong", "Password"}) {
        FakeServer server;
        // The server lives for one round only, so the new one must be set before authenticate()
        // runs. The object is the same in both rounds, and the failed first login must leave
        // nothing behind that spoils the second.
        sspi.setPackageExchange(&server);
        RecordingLog log;
        EXPECT_EQ(sspi.authenticate(0, "Domain", "User", password, &log),
                  std::string(password) == "Password")
            << password << "\n"
            << log.all();
        EXPECT_EQ(server.finals, 1);
    }
}

TEST(VarnockSSPI, RefusedFinalIsAFailedLogin)
{
    FakeServer server;
    RecordingLog log;
    EXPECT_FALSE(login(server, log, "wrong password"));
    // This reason shows that the message itself was well formed and the names matched; only the
    // key was wrong.
    EXPECT_EQ(server.refusal, "NTProofStr");
    EXPECT_TRUE(log.has("E:Logon denied.  Check username, password, and domain")) << log.all();

    FakeServer otherDomain;
    RecordingLog log2;
    // The case of the domain counts, unlike a package name's: "DOMAIN" is refused by a server that
    // knows "Domain".
    EXPECT_FALSE(login(otherDomain, log2, "Password", "DOMAIN"));
    EXPECT_FALSE(otherDomain.refusal.empty());
}

TEST(VarnockSSPI, MalformedChallengeEndsTheExchangeAndTheLoginFails)
{
    // Takes a real challenge from a throwaway server. The empty token does no harm, because
    // makeChallenge() does not look at it.
    const std::string good = [] {
        FakeServer s;
        DataBuffer answer, token;
        s.exchangePackage(answer, token, nullptr);
        return str(answer);
    }();
    std::string pastEnd = good;
    // Byte 40 is the low byte of the length. It turns 80 into 255, and 68 + 255 = 323 lies well
    // past the message's 148 bytes.
    pastEnd[40] = char(0xFF); // TargetInfo length beyond the message
    struct Case {
        const char* name;
        std::string challenge;
        const char* reason;
    } cases[] = {
        {"truncated", good.substr(0, 20), "E:NTLM challenge is too short"},
        {"not NTLMSSP", "+OK not a token at all, just text",
         "E:NTLM challenge does not start with "
         "the NTLMSSP signature"},
        {"target info past the end", pastEnd, "E:NTLM challenge's TargetInfo runs past its end"},
    };
    for (const Case& c : cases) {
        // The login has to fail both when the server refuses the final token and when it accepts
        // it, so a server's yes cannot stand in for an exchange the package did not finish.
        for (bool hostile : {false, true}) {
            FakeServer server;
            server.malformedChallenge = c.challenge;
            server.acceptAnyFinal = hostile;
            RecordingLog log;
            EXPECT_FALSE(login(server, log)) << c.name << " hostile " << hostile;
            EXPECT_TRUE(log.has(c.reason)) << c.name << "\n" << log.all();
            // The last token went out again as the final one, closing the protocol's exchange.
            EXPECT_EQ(server.finals, 1) << c.name;
            EXPECT_EQ(server.final_, server.negotiate) << c.name;
            // The extra line must appear in the accepting case and must be absent in the refusing
            // one, hence the comparison with the flag.
            EXPECT_EQ(log.has("E:VarnockSSPI.authenticate: the server accepted a login the package "
                              "did not complete"),
                      hostile)
                << c.name << "\n"
                << log.all();
        }
    }
}

TEST(VarnockSSPI, ExchangeFailureStopsTheLogin)
{
    FakeServer server;
    server.failFirstExchange = true;
    RecordingLog log;
    EXPECT_FALSE(login(server, log));
    // Unlike a malformed challenge, a failed exchange sends no closing token. Both the peer's own
    // error and the caller's are logged.
    EXPECT_EQ(server.finals, 0);
    EXPECT_TRUE(log.has("E:exchangePackage: failed to send package on socket"));
    EXPECT_TRUE(log.has("E:VarnockSSPI.authenticate: exchange failed")) << log.all();
}

TEST(VarnockSSPI, ArgumentsAndPeerAreChecked)
{
    VarnockSSPI sspi;
    RecordingLog log;
    EXPECT_FALSE(sspi.authenticate(0, nullptr, "User", "Password", &log));
    // Comparing the whole list shows that this is the one line logged.
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"E:VarnockSSPI.authenticate: no package exchange object"});

    FakeServer server;
    sspi.setPackageExchange(&server);
    RecordingLog quiet;
    EXPECT_FALSE(sspi.authenticate(0, nullptr, nullptr, "Password", &quiet));
    EXPECT_FALSE(sspi.authenticate(0, nullptr, "User", nullptr, &quiet));
    // A null user or password is turned down without a log line and before the peer is contacted.
    EXPECT_TRUE(quiet.lines.empty()) << quiet.all();
    EXPECT_EQ(server.exchanges, 0);

    // No log at all is allowed everywhere.
    EXPECT_TRUE(sspi.authenticate(0, "Domain", "User", "Password", nullptr));
}

TEST(VarnockSSPI, CredentialsFailuresNameTheirReason)
{
    VarnockSSPI sspi;
    RecordingLog log;
    // Index 1 is the first one out of range for a library with one package.
    EXPECT_FALSE(sspi.acquireAlternateCredentials(1, nullptr, "User", "pw", &log));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "E:Failed to acquire alternate credentials: package index out of range",
                  "PackageIndex=1", "NumPackages=1"}));

    RecordingLog log2;
    EXPECT_FALSE(sspi.acquireAlternateCredentials(0, nullptr, nullptr, "pw", &log2));
    EXPECT_TRUE(log2.has("E:Failed to acquire alternate credentials: no username and/or password"));

    RecordingLog log3;
    // Index, user and password are all present here, so the failure comes with a status. It also
    // shows that a null domain is logged as NONE.
    const std::string longUser(513, 'u');
    EXPECT_FALSE(sspi.acquireAlternateCredentials(0, nullptr, longUser.c_str(), "pw", &log3));
    EXPECT_TRUE(log3.has("E:Failed to acquire credentials handle")) << log3.all();
    EXPECT_TRUE(log3.has("username=" + longUser));
    EXPECT_TRUE(log3.has("domain=NONE"));
    EXPECT_TRUE(log3.has("status_code=SEC_E_UNKNOWN_CREDENTIALS"));

    ScriptedLibrary scripted;
    VarnockSSPI other(scripted.library.get());
    struct Case {
        SecStatus status;
        std::string logged;
    } cases[] = {
        {secstatus::SEC_E_NOT_OWNER, "status_code=SEC_E_NOT_OWNER"},
        {secstatus::SEC_E_INSUFFICIENT_MEMORY, "status_code=SEC_E_INSUFFICIENT_MEMORY"},
        {0x80090999, "status_code=" + std::to_string(s32(0x80090999u))},
    };
    // A status with a known name is logged by name, another as a signed decimal number: 0x80090999
    // appears as -2146891367. The status is changed through the package pointer while the same
    // VarnockSSPI stays in use.
    for (const Case& c : cases) {
        scripted.package->acquireStatus = c.status;
        RecordingLog l;
        EXPECT_FALSE(other.acquireAlternateCredentials(0, "Dom", "User", "pw", &l));
        EXPECT_TRUE(l.has(c.logged)) << l.all();
        EXPECT_TRUE(l.has("domain=Dom"));
    }
}

TEST(VarnockSSPI, StatusesOfThePackageDriveTheLoop)
{
    using namespace secstatus;
    // One scripted login each: the statuses in call order, the peer's answer to a final token, and
    // what must follow. The lines in logged have to be present, but others may be there too. For
    // "complete needed", token0 goes out in an exchange, then token1 is completed and sent as the
    // final one.
    struct Case {
        const char* name;
        std::vector<SecStatus> script;
        bool peerAccepts;
        bool result;
        std::vector<std::string> finals;
        std::vector<const char*> logged;
    } cases[] = {
        {"complete needed",
         {SEC_I_CONTINUE_NEEDED, SEC_I_COMPLETE_NEEDED},
         true,
         true,
         {"token1"},
         {"E:VarnockSSPI.prepareOutboundPackage: SEC_I_COMPLETE_NEEDED"}},
        {"logon denied, refused",
         {SEC_I_CONTINUE_NEEDED, SEC_E_LOGON_DENIED},
         false,
         false,
         {"token1"},
         {"E:LOGON_DENIED"}},
        {"logon denied, accepted all the same",
         {SEC_I_CONTINUE_NEEDED, SEC_E_LOGON_DENIED},
         true,
         false,
         {"token1"},
         {"E:LOGON_DENIED",
          "E:VarnockSSPI.authenticate: the server accepted a login the package did not complete"}},
        {"first token fails",
         {SEC_E_TARGET_UNKNOWN},
         true,
         false,
         {},
         {"E:VarnockSSPI.prepareOutboundPackage: SEC_E_TARGET_UNKNOWN",
          "E:Finished and NOT authenticated",
          "E:VarnockSSPI.authenticate: failed to prepare 1st outbound package"}},
        {"next token fails",
         {SEC_I_COMPLETE_AND_CONTINUE, SEC_E_BUFFER_TOO_SMALL},
         true,
         false,
         {},
         {"E:VarnockSSPI.prepareOutboundPackage: SEC_I_COMPLETE_AND_CONTINUE",
          "E:Finished and NOT authenticated",
          "E:VarnockSSPI.authenticate: failed to prepare next package"}},
        {"endless",
         {SEC_I_CONTINUE_NEEDED},
         true,
         false,
         {},
         {"E:VarnockSSPI.authenticate: the package asked for too many exchanges"}},
    };
    for (const Case& c : cases) {
        ScriptedLibrary scripted;
        scripted.package->script = c.script;
        VarnockSSPI sspi(scripted.library.get());
        EchoPeer peer;
        peer.accept = c.peerAccepts;
        sspi.setPackageExchange(&peer);
        RecordingLog log;
        const int index = sspi.findPackage("scripted");
        // An assertion that stops the test, because the index is used in the next call. The lookup
        // also ignores the case of "Scripted".
        ASSERT_EQ(index, 0);
        // A denied logon still sends its token as the final one, but the result is false whatever
        // the peer answers. A failure while preparing a token sends no final.
        EXPECT_EQ(sspi.authenticate(index, nullptr, "User", "pw", &log), c.result) << c.name;
        EXPECT_EQ(peer.finals, c.finals) << c.name;
        for (const char* line : c.logged)
            EXPECT_TRUE(log.has(line)) << c.name << ": " << line << "\n" << log.all();
        // The script's last status keeps asking for more, so only the loop's own limit ends this
        // login, after exactly that many exchanges and without a final token.
        if (std::string(c.name) == "endless") {
            EXPECT_EQ(peer.exchanges, VarnockSSPI::MAX_EXCHANGES);
        }
        if (std::string(c.name) == "complete needed") {
            EXPECT_EQ(scripted.package->completions, 1);
        }
    }
}

TEST(VarnockSSPI, NoSecretReachesTheLog)
{
    const std::string password = "Zq9!secret-Pw";
    // The NTLMv2 key in hex, derived the same way as in check(). It is as good as the password for
    // a login, so it must stay out of the log as well.
    std::string key;
    {
        const std::string pw = utf16(password), u = utf16("User"), d = utf16("Domain");
        u8 k[16];
        NtlmV2::responseKeyNT(reinterpret_cast<const u8*>(pw.data()), pw.size(),
                              reinterpret_cast<const u8*>(u.data()), u.size(),
                              reinterpret_cast<const u8*>(d.data()), d.size(), k);
        key = hexDigits(k, 16);
    }
    // Covers a login that succeeds and one that fails on a 3-byte challenge, since the error path
    // logs more.
    for (bool refused : {false, true}) {
        FakeServer server;
        server.password = refused ? "other" : password;
        server.malformedChallenge = refused ? std::string("bad") : std::string();
        RecordingLog log;
        // The result is not checked, because only the log matters here.
        login(server, log, password.c_str());
        for (const std::string& line : log.lines) {
            EXPECT_EQ(line.find(password), std::string::npos) << line;
            EXPECT_EQ(line.find(key), std::string::npos) << line;
        }
        // The user name may be logged, but if it is, it has to be the plain name.
        EXPECT_TRUE(log.has("username=User") || !log.hasPrefix("username=")) << log.all();
    }
}
