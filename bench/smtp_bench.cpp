// The SMTP client beside Python's smtplib and curl, each sending the same message files to the same
// aiosmtpd server on loopback (support/smtp_sink.py, which throws the messages away) in the same
// run: 1,000 messages of 10 KB on one session, and one message of 20 MB. Our client sends the
// files' text as it is (sendMime) and, for the big one, also the e-mail it came from, rendered on
// the way (sendMessage). smtplib's time is taken inside its process (support/smtp_python.py,
// from connecting to QUIT), curl's around its process (one curl run, one session for the bundle:
// a config file with one "next" block per message). The summary prints the time ratios and the
// peak heap of the 20 MB sends against the message's size.
//
// Memory: peak heap is counted by support/HeapMeter.h (bytes asked of the allocator while a send
// runs, above what was held before); the message text the caller holds is not part of it.
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/SmtpConnImpl.h>

#include "support/HeapMeter.h"
#include "support/MedianRatios.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace varnock;

namespace {

constexpr int kBundleCount = 1000;
constexpr size_t kBundleSize = 10 * 1024;
constexpr size_t kBigSize = 20 * 1024 * 1024;
const char kFrom[] = "sender@bench.test";
const char kTo[] = "rcpt@bench.test";

std::string g_dir;
// The aiosmtpd server (support/smtp_sink.py) and the in-process sink below.
int g_port = 0;
int g_sinkPort = 0;
pid_t g_server = -1;

// The port of the server a benchmark's argument names: 0 aiosmtpd, 1 the in-process sink.
int portOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? g_port : g_sinkPort;
}

// Text lines of about 70 bytes, some starting with a dot (which the clients must double).
std::string textLines(size_t n, unsigned seed)
{
    static const char* const kWords[] = {"mail",     "session", "transfer",  "envelope",  "server",
                                         "loopback", "message", "recipient", "benchmark", "line"};
    std::string s;
    unsigned x = seed * 2654435761u + 7;
    while (s.size() < n) {
        std::string line;
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 29 == 0) line += ".";
        while (line.size() < 66) {
            x = x * 1103515245u + 12345u;
            line += kWords[(x >> 16) % 10];
            line += ' ';
        }
        s += line + "\r\n";
    }
    s.resize(n - 2);
    return s + "\r\n";
}

std::unique_ptr<Email2> makeEmail(const std::string& subject, const std::string& body,
                                  size_t attachmentSize)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom(kFrom);
    e->addTo("", kTo);
    e->setHeaderField("Subject", subject.c_str());
    StringBuffer text;
    text.appendN(body.data(), static_cast<int>(body.size()));
    e->setBodyText(text);
    if (attachmentSize) {
        std::string bytes(attachmentSize, '\0');
        unsigned x = 99;
        for (char& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        DataBuffer data;
        data.append(bytes.data(), static_cast<u32>(bytes.size()));
        StringBuffer type;
        e->addDataAttachment("data.bin", "application/octet-stream", data, type);
    }
    return e;
}

std::vector<StringBuffer>& bundle()
{
    static std::vector<StringBuffer> v(kBundleCount);
    return v;
}
StringBuffer& big()
{
    static StringBuffer b;
    return b;
}
std::unique_ptr<Email2>& bigEmail()
{
    static std::unique_ptr<Email2> e;
    return e;
}

void writeFile(const std::string& path, const StringBuffer& text)
{
    std::ofstream(path, std::ios::binary).write(text.getString(), text.getSize());
}

bool makeMessages()
{
    if (std::system(("mkdir -p '" + g_dir + "/bundle' '" + g_dir + "/big'").c_str()) != 0)
        return false;
    std::string config[2];
    for (int i = 0; i < kBundleCount; ++i) {
        // The body makes the rendered message about 10 KB.
        std::unique_ptr<Email2> e =
            makeEmail("bundle " + std::to_string(i), textLines(kBundleSize - 400, i), 0);
        e->renderMime(e.get(), bundle()[i], "VNX-", nullptr, 0, false);
        char name[32];
        std::snprintf(name, sizeof name, "/bundle/msg-%04d.eml", i);
        writeFile(g_dir + name, bundle()[i]);
        for (int server = 0; server < 2; ++server)
            config[server] +=
                "url = \"smtp://127.0.0.1:" + std::to_string(server == 0 ? g_port : g_sinkPort) +
                "\"\nmail-from = \"" + kFrom + "\"\nmail-rcpt = \"" + kTo + "\"\nupload-file = \"" +
                g_dir + name + "\"\n" + (i + 1 < kBundleCount ? "next\n" : "");
    }
    std::ofstream(g_dir + "/bundle-0.curl") << config[0];
    std::ofstream(g_dir + "/bundle-1.curl") << config[1];
    // Base64 makes 15 MB of attachment about 20 MB of text.
    bigEmail() = makeEmail("big", textLines(4000, 1), kBigSize / 4 * 3);
    bigEmail()->renderMime(bigEmail().get(), big(), "VNX-", nullptr, 0, false);
    writeFile(g_dir + "/big/big.eml", big());
    return big().getSize() > kBigSize * 9 / 10;
}

bool waitForPort(int port)
{
    for (int i = 0; i < 500; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (up) return true;
        usleep(20000);
    }
    return false;
}

int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool startServer()
{
    g_port = freePort();
    const std::string script = std::string(VARNOCK_BENCH_DIR) + "/support/smtp_sink.py";
    const std::string port = std::to_string(g_port);
    const std::string log = g_dir + "/sink.log";
    g_server = fork();
    if (g_server == 0) {
        setpgid(0, 0);
        // The server goes with the benchmark, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), (char*)nullptr);
        _exit(127);
    }
    return g_server > 0 && waitForPort(g_port);
}

void stopServer()
{
    if (g_server > 0) {
        kill(-g_server, SIGKILL);
        waitpid(g_server, nullptr, 0);
    }
    g_server = -1;
}

// The sessions the server saw so far (its "session" lines).
int sessionsSeen()
{
    std::ifstream in(g_dir + "/sink.log");
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line == "session";
    return n;
}

// ---- A minimal SMTP server in this process: answers every command at once and finds the end of
// the data without looking further at it, so that its rows show what the clients cost.
class FastSink {
public:
    bool start()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(m_listen, 16) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return false;
        port = ntohs(a.sin_port);
        std::thread([this] {
            for (;;) {
                const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                std::thread(serve, fd).detach();
            }
        }).detach();
        return true;
    }
    int port = 0;

private:
    static bool reply(int fd, const char* text)
    {
        const size_t n = std::strlen(text);
        return send(fd, text, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    }
    static void serve(int fd)
    {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> buf(256 * 1024);
        std::string line;
        // Command lines fit: the sink allocates nothing while a client sends.
        line.reserve(4096);
        bool inData = false;
        // How much of "\r\n.\r\n" the data has matched; the data starts after a line end.
        int matched = 2;
        static const char kEnd[] = "\r\n.\r\n";
        bool open = reply(fd, "220 sink ESMTP\r\n");
        while (open) {
            const ssize_t got = recv(fd, buf.data(), buf.size(), 0);
            if (got <= 0) break;
            for (ssize_t i = 0; i < got && open; ++i) {
                const char c = buf[static_cast<size_t>(i)];
                if (inData) {
                    if (c == kEnd[matched]) {
                        if (++matched == 5) {
                            inData = false;
                            open = reply(fd, "250 OK\r\n");
                        }
                    } else {
                        matched = c == '\r' ? 1 : 0;
                    }
                    continue;
                }
                line += c;
                if (c != '\n') continue;
                const std::string verb = line.substr(0, 4);
                if (verb == "EHLO" || verb == "ehlo")
                    open = reply(fd, "250-sink\r\n250-8BITMIME\r\n250 SIZE 104857600\r\n");
                else if (verb == "DATA" || verb == "data") {
                    inData = true;
                    matched = 2;
                    open = reply(fd, "354 go on\r\n");
                } else if (verb == "QUIT" || verb == "quit") {
                    reply(fd, "221 bye\r\n");
                    open = false;
                } else
                    open = reply(fd, "250 OK\r\n");
                line.clear();
            }
        }
        close(fd);
    }
    int m_listen = -1;
};

FastSink g_sink;

using QuietLog = LogNull;

// CPU time the server process has used so far (all its threads), in milliseconds.
double serverCpuMs()
{
    std::ifstream in("/proc/" + std::to_string(g_server) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Puts the server's CPU time during the benchmark beside its wall time: when the two are close,
// the server, not the client, sets the pace.
class ServerCpu {
public:
    explicit ServerCpu(benchmark::State& state) : m_state(state), m_start(serverCpuMs()) {}
    ~ServerCpu()
    {
        if (m_state.iterations() > 0 && m_state.range(0) == 0)
            m_state.counters["server_cpu_ms"] =
                (serverCpuMs() - m_start) / static_cast<double>(m_state.iterations());
    }
    ServerCpu(const ServerCpu&) = delete;
    ServerCpu& operator=(const ServerCpu&) = delete;

private:
    benchmark::State& m_state;
    double m_start;
};

// A session with the benchmark's server; the benchmark is skipped when there is none.
bool connectSession(benchmark::State& state, SmtpConnImpl& smtp, LogBase& log)
{
    if (smtp.SMTP_Connect("127.0.0.1", portOf(state), nullptr, nullptr, nullptr, nullptr, 5, 30000,
                          log))
        return true;
    state.SkipWithError("cannot connect to the SMTP server");
    return false;
}

void BM_Bundle_Varnock(benchmark::State& state)
{
    const StringBuffer from(kFrom), to(kTo);
    ServerCpu cpu(state);
    for (auto _ : state) {
        QuietLog log;
        SmtpConnImpl smtp;
        if (!connectSession(state, smtp, log)) return;
        for (const StringBuffer& m : bundle()) {
            if (!smtp.sendMime(from, to, m, log, nullptr)) {
                state.SkipWithError("a message was refused");
                return;
            }
        }
        smtp.quit(log);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBundleCount *
                            static_cast<int64_t>(bundle()[0].getSize()));
}

// One session an iteration, in which send sends the big message. With range(0) == 0 the send runs
// under the heap meter and its peak is a counter; the meter is not for threads, so it runs only
// while the sink threads are idle. False when the benchmark was skipped.
template <class Send> bool sendBigPerSession(benchmark::State& state, Send send)
{
    long long peak = 0;
    ServerCpu cpu(state);
    for (auto _ : state) {
        QuietLog log;
        SmtpConnImpl smtp;
        if (!connectSession(state, smtp, log)) return false;
        bool ok = false;
        auto once = [&] { ok = send(smtp, log); };
        if (state.range(0) == 0)
            peak = varnock_bench::peakHeapOf(once);
        else
            once();
        if (!ok) {
            state.SkipWithError("the message was refused");
            return false;
        }
        smtp.quit(log);
    }
    if (state.range(0) == 0) state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * big().getSize());
    return true;
}

void BM_Big_Varnock(benchmark::State& state)
{
    const StringBuffer from(kFrom), to(kTo);
    sendBigPerSession(state, [&](SmtpConnImpl& smtp, LogBase& log) {
        return smtp.sendMime(from, to, big(), log, nullptr);
    });
}

// The e-mail itself: rendered, stuffed and sent by sendMessage.
void BM_BigEmail_Varnock(benchmark::State& state)
{
    const bool sent = sendBigPerSession(state, [](SmtpConnImpl& smtp, LogBase& log) {
        int accepted = 0, tried = 0;
        bool fatal = false;
        return smtp.sendMessage(bigEmail().get(), nullptr, nullptr, log, nullptr, accepted, tried,
                                fatal, nullptr);
    });
    // The rendering alone, for comparison: what sendMessage holds beyond it is the send's own.
    if (sent && state.range(0) == 0) {
        const long long render = varnock_bench::peakHeapOf([] {
            StringBuffer out;
            bigEmail()->renderMime(bigEmail().get(), out, "VNX-", nullptr, 0, false);
        });
        state.counters["render_peak_MB"] = static_cast<double>(render) / (1 << 20);
    }
}

void smtplibRun(benchmark::State& state, const char* dir)
{
    const std::string script = std::string(VARNOCK_BENCH_DIR) + "/support/smtp_python.py";
    ServerCpu cpu(state);
    for (auto _ : state) {
        double seconds = -1;
        if (FILE* p = popen(("/usr/bin/python3 '" + script + "' " + std::to_string(portOf(state)) +
                             " '" + g_dir + "/" + dir + "' " + kFrom + " " + kTo)
                                .c_str(),
                            "r")) {
            if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
            if (pclose(p) != 0) seconds = -1;
        }
        if (seconds <= 0) {
            state.SkipWithError("python3 smtplib run failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Bundle_Smtplib(benchmark::State& state)
{
    smtplibRun(state, "bundle");
}
void BM_Big_Smtplib(benchmark::State& state)
{
    smtplibRun(state, "big");
}

void curlRun(benchmark::State& state, const std::string& arguments)
{
    const std::string command = "curl -s -S " + arguments + " >/dev/null";
    ServerCpu cpu(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (rc != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(took.count());
    }
}

void BM_Bundle_Curl(benchmark::State& state)
{
    curlRun(state, "-K '" + g_dir + "/bundle-" + std::to_string(state.range(0)) + ".curl'");
}
void BM_Big_Curl(benchmark::State& state)
{
    curlRun(state, std::string("--url smtp://127.0.0.1:") + std::to_string(portOf(state)) +
                       " --mail-from " + kFrom + " --mail-rcpt " + kTo + " -T '" + g_dir +
                       "/big/big.eml'");
}

void summary(const varnock_bench::Medians& m)
{
    using varnock_bench::ratioText;
    std::printf("\nSMTP client medians, others' time / ours (above 1: ours is faster)\n");
    for (const char* server : {"0", "1"}) {
        for (const char* row : {"Bundle", "Big"}) {
            auto t = [&](const char* client) {
                return m.seconds(std::string("BM_") + row + "_" + client + "/" + server);
            };
            std::printf("  %-9s %-7s smtplib %s  curl %s\n",
                        server[0] == '0' ? "aiosmtpd" : "fast sink", row,
                        ratioText(t("Smtplib"), t("Varnock")).c_str(),
                        ratioText(t("Curl"), t("Varnock")).c_str());
        }
    }
    const double size = static_cast<double>(big().getSize()) / (1 << 20);
    std::printf("Peak heap of one 20 MB send / message size: sendMime %s, sendMessage %s "
                "(its rendering alone %s)\n",
                ratioText(m.counter("BM_Big_Varnock/0", "peak_heap_MB"), size).c_str(),
                ratioText(m.counter("BM_BigEmail_Varnock/0", "peak_heap_MB"), size).c_str(),
                ratioText(m.counter("BM_BigEmail_Varnock/0", "render_peak_MB"), size).c_str());
    std::printf("Sessions aiosmtpd saw: %d\n", sessionsSeen());
}

} // namespace

// Argument 0: aiosmtpd; 1: the in-process sink.
#define SMTP_BENCH(fn, timing)                                                                     \
    BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->timing()->Iterations(1)
SMTP_BENCH(BM_Bundle_Varnock, UseRealTime);
SMTP_BENCH(BM_Bundle_Smtplib, UseManualTime);
SMTP_BENCH(BM_Bundle_Curl, UseManualTime);
SMTP_BENCH(BM_Big_Varnock, UseRealTime);
SMTP_BENCH(BM_BigEmail_Varnock, UseRealTime);
SMTP_BENCH(BM_Big_Smtplib, UseManualTime);
SMTP_BENCH(BM_Big_Curl, UseManualTime);

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/varnock-smtp-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_dir = pattern;
    int rc = 1;
    if (!startServer() || !g_sink.start()) {
        std::fprintf(stderr, "smtp_bench: cannot start the aiosmtpd server (python3-aiosmtpd)\n");
    } else if ((g_sinkPort = g_sink.port), !makeMessages()) {
        std::fprintf(stderr, "smtp_bench: cannot write the message files\n");
    } else {
        rc = varnock_bench::runWithSummary(argc, argv, summary);
    }
    stopServer();
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return rc;
}
