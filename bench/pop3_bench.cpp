// POP3 retrieval from dovecot on loopback: 1,000 messages of 50 KB, and one message of 50 MB,
// over plain POP3 and over POP3S, fetched by
//   - the mail manager's CopyMail (every message fetched and parsed into an e-mail),
//   - the session cache's raw fetch in one session (the transport alone, no parsing),
//   - Python's poplib (retr of every message, as lines; it times its own session),
//   - curl with one pop3:// or pop3s:// URL per message in one run (connection reused; the
//     time includes curl's start, a few milliseconds).
// Each case runs one session from login to QUIT; the manual time is that session's.
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>
#include <varnock/mail/PopCache.h>

#include <benchmark/benchmark.h>

#include "support/MailServers.h"
#include "support/TestEnv.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace varnock;
using varnock_test::DovecotServer;

namespace {

constexpr int kSmallCount = 1000;
constexpr size_t kSmallSize = 50 * 1024;
constexpr size_t kBigSize = 50 * 1024 * 1024;

// A text message of about size bytes: lines of 76 characters, every 50th one beginning with a
// dot (so that dot-stuffing is exercised).
std::string makeMessage(int n, size_t size)
{
    std::string m = "From: sender@example.test\r\nTo: tester@example.test\r\nSubject: message " +
                    std::to_string(n) + "\r\nMessage-ID: <" + std::to_string(n) +
                    "@bench.test>\r\n\r\n";
    m.reserve(size + 100);
    for (int line = 0; m.size() < size; ++line) {
        m += line % 50 == 0 ? '.' : static_cast<char>('A' + line % 26);
        m.append(75, static_cast<char>('a' + (line + n) % 26));
        m += "\r\n";
    }
    return m;
}

// dovecot with the small messages for tester (beside the one message it starts with) and the big
// one for the second user.
struct Server {
    DovecotServer dovecot;
    bool ok = false;
    std::string why;
    varnock_test::TempDir dir;
    std::string script;

    Server()
    {
        if (!dovecot.start(&why)) return;
        for (int i = 0; i < kSmallCount; ++i)
            if (!dovecot.addMessage(DovecotServer::kUser, makeMessage(i, kSmallSize))) {
                why = "cannot seed the Maildir";
                return;
            }
        if (!dovecot.addMessage(DovecotServer::kEmptyUser, makeMessage(0, kBigSize))) {
            why = "cannot seed the Maildir";
            return;
        }
        script = dir.file("fetch.py");
        varnock_test::writeFileBytes(script, "import poplib, ssl, sys, time\n"
                                             "host, port, user, pw, tls, ca = sys.argv[1:7]\n"
                                             "t = time.perf_counter()\n"
                                             "if tls == '1':\n"
                                             "    c = poplib.POP3_SSL(host, int(port), "
                                             "context=ssl.create_default_context(cafile=ca))\n"
                                             "else:\n"
                                             "    c = poplib.POP3(host, int(port))\n"
                                             "c.user(user)\n"
                                             "c.pass_(pw)\n"
                                             "n = len(c.list()[1])\n"
                                             "total = 0\n"
                                             "for i in range(1, n + 1):\n"
                                             "    total += c.retr(i)[2]\n"
                                             "c.quit()\n"
                                             "print(time.perf_counter() - t, n, total)\n");
        ok = true;
    }
};

Server& server()
{
    static Server s;
    return s;
}

struct Mailbox {
    const char* user;
    const char* password;
    int count;
};

Mailbox mailbox(bool big)
{
    return big ? Mailbox{DovecotServer::kEmptyUser, DovecotServer::kEmptyPassword, 1}
               : Mailbox{DovecotServer::kUser, DovecotServer::kPassword, kSmallCount + 1};
}

int portOf(bool tls)
{
    return tls ? server().dovecot.pop3sPort : server().dovecot.pop3Port;
}

bool ready(benchmark::State& state)
{
    if (server().ok) return true;
    state.SkipWithError(("dovecot: " + server().why).c_str());
    return false;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

XString xs(const std::string& text)
{
    XString x;
    x.setFromUtf8(text.c_str());
    return x;
}

// range(0): 1 for POP3S; range(1): 1 for the 50 MB message.
void BM_CopyMail(benchmark::State& state)
{
    if (!ready(state)) return;
    const bool tls = state.range(0) != 0;
    const Mailbox box = mailbox(state.range(1) != 0);
    ClsMailMan m;
    XString host = xs("127.0.0.1"), user = xs(box.user), password = xs(box.password),
            ca = xs(server().dovecot.caFile());
    m.put_MailHostX(host);
    m.put_PopUsernameX(user);
    m.put_PopPasswordX(password);
    m.put_TrustedCaFileX(ca);
    m.put_PopSsl(tls);
    m.put_MailPort(portOf(tls));
    m.put_Pop3StartTls(false);
    m.put_AllowPlaintextLogin(true);
    m.put_ReadTimeout(60);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<ClsEmailBundle> bundle(m.CopyMail());
        state.SetIterationTime(seconds(start));
        if (!bundle || bundle->get_MessageCount() != box.count) {
            state.SkipWithError("CopyMail failed");
            return;
        }
    }
}

void BM_RawFetch(benchmark::State& state)
{
    if (!ready(state)) return;
    const bool tls = state.range(0) != 0;
    const Mailbox box = mailbox(state.range(1) != 0);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LogNull log;
        PopCache cache;
        cache.setStartTls(false);
        cache.setAllowPlaintextLogin(true);
        cache.setTrustedCaFile(server().dovecot.caFile().c_str());
        cache.configure(tls, "127.0.0.1", box.user, box.password, false, portOf(tls), 60, 10);
        bool ok = cache.refreshUidls(&log) && cache.entries().count() == box.count;
        size_t bytes = 0;
        for (int i = 0; ok && i < cache.entries().count(); ++i) {
            DataBuffer raw;
            ok = cache.fetchRaw(cache.entries().entryAt(i)->getNumber(), nullptr, &log, raw);
            bytes += raw.getSize();
        }
        cache.closeConnections();
        state.SetIterationTime(seconds(start));
        if (!ok) {
            state.SkipWithError("raw fetch failed");
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_PythonPoplib(benchmark::State& state)
{
    if (!ready(state)) return;
    const bool tls = state.range(0) != 0;
    const Mailbox box = mailbox(state.range(1) != 0);
    const std::string command = "/usr/bin/python3 " + server().script + " 127.0.0.1 " +
                                std::to_string(portOf(tls)) + " " + box.user + " " + box.password +
                                " " + (tls ? "1 " : "0 ") + server().dovecot.caFile();
    for (auto _ : state) {
        std::string out;
        if (varnock_test::runCommand(command, &out) != 0) {
            state.SkipWithError(("poplib failed: " + out).c_str());
            return;
        }
        double elapsed = 0;
        int n = 0;
        if (std::sscanf(out.c_str(), "%lf %d", &elapsed, &n) != 2 || n != box.count) {
            state.SkipWithError(("poplib: " + out).c_str());
            return;
        }
        state.SetIterationTime(elapsed);
    }
}

void BM_Curl(benchmark::State& state)
{
    if (!ready(state)) return;
    const bool tls = state.range(0) != 0;
    const Mailbox box = mailbox(state.range(1) != 0);
    const std::string url = std::string(tls ? "pop3s" : "pop3") +
                            "://127.0.0.1:" + std::to_string(portOf(tls)) + "/" +
                            (box.count == 1 ? "1" : "[1-" + std::to_string(box.count) + "]");
    const std::string command = "curl -sS --fail --cacert " + server().dovecot.caFile() + " -u " +
                                box.user + ":" + box.password + " '" + url + "' > /dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string out;
        const int rc = varnock_test::runCommand(command, &out);
        state.SetIterationTime(seconds(start));
        if (rc != 0) {
            state.SkipWithError(("curl failed: " + out).c_str());
            return;
        }
    }
}

void cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"tls", "big"});
    for (int tls : {0, 1})
        for (int big : {0, 1})
            b->Args({tls, big});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

} // namespace

BENCHMARK(BM_CopyMail)->Apply(cases);
BENCHMARK(BM_RawFetch)->Apply(cases);
BENCHMARK(BM_PythonPoplib)->Apply(cases);
BENCHMARK(BM_Curl)->Apply(cases);

BENCHMARK_MAIN();
