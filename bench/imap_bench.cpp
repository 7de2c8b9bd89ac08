// The Imap facade fetching from dovecot over IMAPS beside the clients a user would pick instead:
// Python's imaplib and curl. Three loads on one server in the same run: the headers of 10,000
// messages, the bodies of 1,000 messages of 50 KB, and one message of 50 MB. Every iteration of
// every client connects, logs in, selects INBOX, fetches and logs out, so the start-up of a
// client process (Python, curl) is part of its time, as the connect and login are part of ours.
// The facade's header fetch also turns each header into an e-mail with its bookkeeping fields;
// the peers only receive the bytes.
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsImap.h>
#include <varnock/mail/ClsMessageSet.h>
#include <varnock/text/ClsStringArray.h>

#include "support/MailServers.h"
#include "support/TestEnv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using varnock::ClsImap;
using varnock::ClsMessageSet;
using varnock::XString;
using varnock_test::DovecotServer;

// The three loads. Env seeds these counts and sizes, and the benchmarks compute their throughput
// from the same constants.
constexpr int kHeaderMessages = 10000;
constexpr int kBodyMessages = 1000;
constexpr size_t kBodySize = 50 * 1024;
constexpr size_t kHugeSize = 50 * 1024 * 1024;

// Adds whole 81-byte lines while they fit, so the text ends at most 80 bytes short of size and
// does not exceed it unless the headers alone do. The tag goes into the subject, which is how Env
// finds each group again.
std::string message(const std::string& tag, int n, size_t size)
{
    std::string text = "From: sender@example.test\r\nTo: tester@example.test\r\nSubject: " + tag +
                       " " + std::to_string(n) + "\r\nMessage-ID: <" + tag + std::to_string(n) +
                       "@example.test>\r\n\r\n";
    const std::string line =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\r\n";
    while (text.size() + line.size() <= size)
        text += line;
    return text;
}

// Asks for at most 1000 UIDs per FETCH, so 10,000 headers take ten commands. imaplib returns each
// literal as a tuple whose second item is the data; the script adds up those lengths and prints
// the total, which runPython checks. PEEK and the read-only select leave the message flags
// unchanged.
const char kPeer[] = R"PY(
import imaplib, ssl, sys
port, ca, what, uids = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4].split(",")
ctx = ssl.create_default_context(cafile=ca)
m = imaplib.IMAP4_SSL("127.0.0.1", port, ssl_context=ctx)
m.login("tester", "tester-secret")
m.select("INBOX", readonly=True)
item = "(BODY.PEEK[HEADER])" if what == "headers" else "(BODY.PEEK[])"
total = 0
for i in range(0, len(uids), 1000):
    typ, data = m.uid("FETCH", ",".join(uids[i:i + 1000]), item)
    for part in data:
        if isinstance(part, tuple):
            total += len(part[1])
m.logout()
print(total)
)PY";

// Server, scratch directory and UID lists shared by all the benchmarks. ok turns true only at the
// end of a complete set-up; until then why holds the reason that ready() reports.
struct Env {
    DovecotServer server;
    varnock_test::TempDir dir;
    std::vector<int> headerUids, bodyUids;
    int hugeUid = 0;
    bool ok = false;
    std::string why;

    // The order matters: the messages must be in the mailbox before the searches that collect
    // their UIDs, and those searches need an open session.
    Env()
    {
        if (!server.start(&why)) return;
        for (int i = 0; i < kHeaderMessages; ++i)
            server.addMessage(DovecotServer::kUser, message("hdr", i, 600));
        for (int i = 0; i < kBodyMessages; ++i)
            server.addMessage(DovecotServer::kUser, message("body", i, kBodySize));
        server.addMessage(DovecotServer::kUser, message("huge", 0, kHugeSize));
        varnock_test::writeFileBytes(dir.file("peer.py"), kPeer);
        ClsImap imap;
        if (!open(imap)) return;
        // SUBJECT matches a substring, so the three tags must not occur in one another's subjects.
        headerUids = search(imap, "SUBJECT hdr");
        bodyUids = search(imap, "SUBJECT body");
        const std::vector<int> huge = search(imap, "SUBJECT huge");
        hugeUid = huge.empty() ? 0 : huge[0];
        // The counts must match exactly, since throughput is later worked out from the constants
        // and not from the lists. Zero can mean "not found" for hugeUid because IMAP UIDs start at
        // 1.
        ok = static_cast<int>(headerUids.size()) == kHeaderMessages &&
             static_cast<int>(bodyUids.size()) == kBodyMessages && hugeUid != 0;
        if (!ok) why = "the seeded messages were not all found";
    }
    // Connects, logs in and opens INBOX read-only, stopping at the first step that fails. The
    // facade benchmarks call it in every iteration, so its cost is timed.
    bool open(ClsImap& imap)
    {
        XString ca = XString::fromUtf8(server.caFile().c_str()),
                host = XString::fromUtf8("127.0.0.1"),
                user = XString::fromUtf8(DovecotServer::kUser),
                password = XString::fromUtf8(DovecotServer::kPassword),
                inbox = XString::fromUtf8("INBOX");
        // The CA file, TLS and port are set first so that they are in place when Connect runs.
        imap.put_TrustedCaFileX(ca);
        imap.put_Ssl(true);
        imap.put_Port(server.imapsPort);
        if (!imap.Connect(host) || !imap.Login(user, password) || !imap.ExamineMailbox(inbox)) {
            why = "the facade could not open INBOX";
            return false;
        }
        imap.put_ReadTimeout(120);
        return true;
    }
    // The ids are later passed to imaplib's uid command and to curl's UID= part, so they must be
    // UIDs and not sequence numbers. A null result gives an empty list, which fails the count
    // check in the constructor.
    static std::vector<int> search(ClsImap& imap, const char* criteria)
    {
        XString text = XString::fromUtf8(criteria);
        std::unique_ptr<ClsMessageSet> set(imap.Search(text, true));
        std::vector<int> out;
        for (int i = 0; set && i < set->GetCount(); ++i)
            out.push_back(set->GetId(i));
        return out;
    }
    // Joins the UIDs as the Python script splits them: 3, 4 and 9 become "3,4,9".
    static std::string list(const std::vector<int>& uids)
    {
        std::string out;
        for (int uid : uids)
            out += (out.empty() ? "" : ",") + std::to_string(uid);
        return out;
    }
};

// Built on first use and only once. A failed set-up is not tried again, so every benchmark is then
// skipped.
Env& env()
{
    static Env e;
    return e;
}

void fillSet(ClsMessageSet& set, const std::vector<int>& uids)
{
    for (int uid : uids)
        set.InsertId(uid);
}

// Each benchmark calls this first and returns when it is false. The first call also does the
// seeding, which keeps it out of the timed loops.
bool ready(benchmark::State& state)
{
    if (env().ok) return true;
    state.SkipWithError(env().why.c_str());
    return false;
}

// ---- The facade

void BM_Facade_Headers10k(benchmark::State& state)
{
    if (!ready(state)) return;
    ClsMessageSet set;
    // The set is filled once, before the loop, and reused by each iteration.
    fillSet(set, env().headerUids);
    for (auto _ : state) {
        ClsImap imap;
        if (!env().open(imap)) return state.SkipWithError(env().why.c_str());
        // The bundle is owned here and freed at the end of the iteration, so releasing its e-mails
        // is timed too.
        std::unique_ptr<varnock::ClsEmailBundle> bundle(imap.FetchHeaders(&set));
        if (!bundle || bundle->get_MessageCount() != kHeaderMessages)
            return state.SkipWithError("headers missing");
        imap.Logout();
    }
    state.SetItemsProcessed(state.iterations() * kHeaderMessages);
}

void BM_Facade_Bodies1000x50KB(benchmark::State& state)
{
    if (!ready(state)) return;
    ClsMessageSet set;
    fillSet(set, env().bodyUids);
    for (auto _ : state) {
        ClsImap imap;
        if (!env().open(imap)) return state.SkipWithError(env().why.c_str());
        std::unique_ptr<varnock::ClsStringArray> texts(imap.FetchBundleAsMime(&set));
        if (!texts || texts->get_Count() != kBodyMessages)
            return state.SkipWithError("bodies missing");
        imap.Logout();
    }
    // Counts the nominal size, though each message may be up to 80 bytes shorter. The peers use
    // the same figure, so the comparison holds.
    state.SetBytesProcessed(state.iterations() * kBodyMessages * kBodySize);
}

void BM_Facade_One50MB(benchmark::State& state)
{
    if (!ready(state)) return;
    for (auto _ : state) {
        ClsImap imap;
        if (!env().open(imap)) return state.SkipWithError(env().why.c_str());
        XString mime;
        // The margin of 100 bytes covers the shortfall of up to 80 that message() leaves.
        if (!imap.FetchSingleAsMime(env().hugeUid, true, mime) ||
            mime.getSizeAnsi() < kHugeSize - 100)
            return state.SkipWithError("message missing");
        imap.Logout();
    }
    state.SetBytesProcessed(state.iterations() * kHugeSize);
}

// ---- Python's imaplib

void runPython(benchmark::State& state, const char* what, const std::vector<int>& uids)
{
    const std::string list = Env::list(uids);
    // The 50 KB and 50 MB loads both use "uids-bodies", so the file is rewritten here before the
    // command reads it.
    const std::string uidsFile = env().dir.file(std::string("uids-") + what);
    varnock_test::writeFileBytes(uidsFile, list);
    // The shell expands $(cat ...) into one argument. For UIDs 1 to 10,000 that is about 49 KB,
    // below the 128 KiB Linux allows for a single argument.
    const std::string command = "/usr/bin/python3 " + env().dir.file("peer.py") + " " +
                                std::to_string(env().server.imapsPort) + " " +
                                env().server.caFile() + " " + what + " $(cat " + uidsFile + ")";
    for (auto _ : state) {
        std::string out;
        // atoll gives 0 for empty or non-numeric output, so a run that fetched nothing fails even
        // when Python exits with 0.
        if (varnock_test::runCommand(command, &out) != 0 || std::atoll(out.c_str()) == 0)
            return state.SkipWithError(("imaplib failed: " + out).c_str());
    }
}

void BM_Imaplib_Headers10k(benchmark::State& state)
{
    if (!ready(state)) return;
    runPython(state, "headers", env().headerUids);
    state.SetItemsProcessed(state.iterations() * kHeaderMessages);
}

void BM_Imaplib_Bodies1000x50KB(benchmark::State& state)
{
    if (!ready(state)) return;
    runPython(state, "bodies", env().bodyUids);
    state.SetBytesProcessed(state.iterations() * kBodyMessages * kBodySize);
}

void BM_Imaplib_One50MB(benchmark::State& state)
{
    if (!ready(state)) return;
    // "bodies" makes the script fetch the whole message; the list holds just the one UID.
    runPython(state, "bodies", {env().hugeUid});
    state.SetBytesProcessed(state.iterations() * kHugeSize);
}

// ---- curl: one URL per message in one invocation (one connection, reused).

void runCurl(benchmark::State& state, const char* section, const std::vector<int>& uids)
{
    // Each message gets a url line and its own output line, as curl pairs outputs with URLs. base
    // opens the quote that the loop closes after the section: UID 7 with ";SECTION=HEADER" ends in
    // /INBOX;UID=7;SECTION=HEADER".
    std::string config;
    const std::string base =
        "url = \"imaps://127.0.0.1:" + std::to_string(env().server.imapsPort) + "/INBOX;UID=";
    for (int uid : uids)
        config += base + std::to_string(uid) + section + "\"\noutput = /dev/null\n";
    // The loads have 10,000, 1,000 and 1 UIDs, so the count alone gives each its own file name.
    const std::string configFile = env().dir.file("curl-" + std::to_string(uids.size()));
    varnock_test::writeFileBytes(configFile, config);
    const std::string command = std::string("curl -s -S --cacert ") + env().server.caFile() +
                                " -u tester:tester-secret -K " + configFile;
    for (auto _ : state) {
        std::string out;
        // The messages go to /dev/null, so only the exit status tells whether the fetch worked.
        if (varnock_test::runCommand(command, &out) != 0)
            return state.SkipWithError(("curl failed: " + out).c_str());
    }
}

void BM_Curl_Headers10k(benchmark::State& state)
{
    if (!ready(state)) return;
    runCurl(state, ";SECTION=HEADER", env().headerUids);
    state.SetItemsProcessed(state.iterations() * kHeaderMessages);
}

void BM_Curl_Bodies1000x50KB(benchmark::State& state)
{
    if (!ready(state)) return;
    // With no section in the URL, curl fetches the whole message.
    runCurl(state, "", env().bodyUids);
    state.SetBytesProcessed(state.iterations() * kBodyMessages * kBodySize);
}

void BM_Curl_One50MB(benchmark::State& state)
{
    if (!ready(state)) return;
    runCurl(state, "", {env().hugeUid});
    state.SetBytesProcessed(state.iterations() * kHugeSize);
}

} // namespace

// Wall time is needed here: Python and curl work in child processes and the server in its own, so
// this process's CPU time would miss most of the cost. Three fixed iterations give every client
// the same number of runs.
BENCHMARK(BM_Facade_Headers10k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Imaplib_Headers10k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Curl_Headers10k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Facade_Bodies1000x50KB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Imaplib_Bodies1000x50KB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Curl_Bodies1000x50KB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Facade_One50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Imaplib_One50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Curl_One50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
