// Loopback throughput of the TCP socket and the TLS channel, 64 MB each way, beside what a user
// would compare them with: a plain POSIX socket copy for the socket, and openssl s_client against
// the same openssl s_server for the channel (and OpenSSL's own client calls on a plain socket);
// and the channel's handshake rate.
//
// The servers run on 127.0.0.1 with a test PKI made at start-up (tests/support/servers/
// make_test_pki.sh); every server process is stopped at the end. The TLS rows receive a 64 MB
// file from s_server -WWW and send 64 MB to s_server's echo-to-stdout mode (stdout /dev/null).

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/net/SChannel.h>
#include <varnock/net/VarnockSocket.h>

#include <benchmark/benchmark.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace varnock;

namespace {

// 64 MB is 67,108,864 bytes, which fits the u32 and int lengths that it is cast to below.
constexpr size_t kSize = 64u << 20;

// Built once, on the first call. setUpServers() makes that call when it writes big.bin, so the
// generation does not fall into a timed loop.
const std::string& payload()
{
    static const std::string bytes = [] {
        std::string s(kSize, '\0');
        unsigned x = 4711;
        for (char& c : s) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        return s;
    }();
    return bytes;
}

// ---- A loopback listener and raw peers for the socket rows

int listenLoopback(int* port)
{
    // The port is left at 0, so the kernel picks a free one, and getsockname() reads it back for
    // the caller. Once listen() has returned, a client can connect even before accept() is called,
    // because the backlog holds the connection.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return fd;
}

// send() may take only part of the data, so the loop advances by what was accepted. MSG_NOSIGNAL
// turns a closed peer into an error return in place of SIGPIPE; an error ends the function without
// a report.
void rawSendAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t s = send(fd, p, n, MSG_NOSIGNAL);
        if (s <= 0) return;
        p += s;
        n -= static_cast<size_t>(s);
    }
}

// Reads until the peer ends its side or an error occurs, and returns the bytes received either
// way. It therefore returns only after the sender has closed or shut down its socket.
size_t rawReceiveAll(int fd)
{
    std::vector<char> block(1 << 16);
    size_t total = 0;
    for (;;) {
        const ssize_t r = recv(fd, block.data(), block.size(), 0);
        if (r <= 0) return total;
        total += static_cast<size_t>(r);
    }
}

// Returns the descriptor whether or not the connection was made; waitForPort() relies on that and
// checks the state itself. The caller closes it.
int rawConnect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Runs serve(acceptedFd) on a thread for one connection.
std::thread serveOnce(int listenFd, void (*serve)(int))
{
    // Closing the accepted socket is what tells the client that the data has ended. The caller
    // must join the thread, and must keep the listener open until then.
    return std::thread([listenFd, serve] {
        const int fd = accept(listenFd, nullptr, nullptr);
        serve(fd);
        close(fd);
    });
}

void sendPayload(int fd)
{
    rawSendAll(fd, payload().data(), payload().size());
}

void drainPeer(int fd)
{
    rawReceiveAll(fd);
}

// The listener is reused, while each iteration makes a new connection and a new serving thread, so
// the time includes both along with the 64 MB. BM_VarnockSocket_Receive has the same shape, which
// keeps the two rows comparable.
void BM_PlainSocketCopy_Receive(benchmark::State& state)
{
    int port = 0;
    const int lfd = listenLoopback(&port);
    for (auto _ : state) {
        std::thread t = serveOnce(lfd, sendPayload);
        const int fd = rawConnect(port);
        benchmark::DoNotOptimize(rawReceiveAll(fd));
        close(fd);
        t.join();
    }
    close(lfd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_VarnockSocket_Receive(benchmark::State& state)
{
    int port = 0;
    const int lfd = listenLoopback(&port);
    LogNull log;
    std::vector<u8> block(1 << 16);
    for (auto _ : state) {
        std::thread t = serveOnce(lfd, sendPayload);
        VarnockSocket s;
        bool notFound = false;
        s.connect("127.0.0.1", port, log, notFound);
        size_t total = 0;
        for (;;) {
            // n carries the buffer's capacity into the call and the received count out of it, so
            // it must be set again before each call; otherwise a short read would shrink the room
            // for the next one.
            u32 n = static_cast<u32>(block.size());
            bool timedOut = false;
            if (!s.receiveBytes(block.data(), n, timedOut, log, nullptr)) break;
            total += n;
        }
        // The raw peer sends nothing but the payload, so the total must match exactly.
        if (total != kSize) state.SkipWithError("short receive");
        t.join();
    }
    close(lfd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_PlainSocketCopy_Send(benchmark::State& state)
{
    int port = 0;
    const int lfd = listenLoopback(&port);
    for (auto _ : state) {
        std::thread t = serveOnce(lfd, drainPeer);
        const int fd = rawConnect(port);
        rawSendAll(fd, payload().data(), payload().size());
        // Ends the stream so that drainPeer() sees the end and returns. The join then waits until
        // the peer has read everything, so the time covers delivery and not just the copy into the
        // kernel's send buffer.
        shutdown(fd, SHUT_WR);
        close(fd);
        t.join();
    }
    close(lfd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_VarnockSocket_Send(benchmark::State& state)
{
    int port = 0;
    const int lfd = listenLoopback(&port);
    LogNull log;
    for (auto _ : state) {
        std::thread t = serveOnce(lfd, drainPeer);
        VarnockSocket s;
        bool notFound = false;
        s.connect("127.0.0.1", port, log, notFound);
        if (!s.sendBytes(reinterpret_cast<const u8*>(payload().data()),
                         static_cast<u32>(payload().size()), log, nullptr))
            state.SkipWithError("send failed");
        // Must come before the join, because the draining thread reads until the connection ends.
        s.close();
        t.join();
    }
    close(lfd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// ---- openssl s_server and s_client as processes

std::string g_dir;

// One child process. A pid of -1 means that there is none to stop; input is the write end of the
// pipe that serves as the child's standard input, or -1.
struct Server {
    pid_t pid = -1;
    int port = 0;
    int input = -1;
};

Server g_www;
Server g_sink;

// Tries to connect up to 500 times with 10 ms between tries, so it gives up after about five
// seconds. getpeername() succeeds only on a connected socket, which tells a refused connection
// from an accepted one. Each successful probe reaches the server as a connection that closes
// without a handshake.
bool waitForPort(int port)
{
    for (int i = 0; i < 500; ++i) {
        const int fd = rawConnect(port);
        sockaddr_in peer{};
        socklen_t n = sizeof peer;
        const bool up = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) == 0;
        close(fd);
        if (up) return true;
        usleep(10000);
    }
    return false;
}

Server startServer(const std::vector<std::string>& extra)
{
    Server s;
    const int lfd = listenLoopback(&s.port);
    // The listener served only to find a free port; it has to go before s_server can bind that
    // port itself.
    close(lfd);
    std::vector<std::string> argv = {"openssl",
                                     "s_server",
                                     "-quiet",
                                     "-accept",
                                     "127.0.0.1:" + std::to_string(s.port),
                                     "-cert",
                                     g_dir + "/server.pem",
                                     "-key",
                                     g_dir + "/server.key"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // execvp() needs a null-ended array of char pointers. These point into the strings of argv,
    // which must not change from here on. Everything is prepared before the fork, leaving the
    // child only its descriptor setup and the exec.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    int in[2];
    if (pipe(in) != 0) return s;
    s.pid = fork();
    if (s.pid == 0) {
        // A process group of its own lets stopServer() signal the server together with whatever it
        // has started.
        setpgid(0, 0);
        // The server goes with the benchmark, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // With -WWW, s_server looks up requested files relative to its working directory, where
        // big.bin lies.
        if (chdir(g_dir.c_str()) != 0) _exit(127);
        execvp("openssl", args.data());
        _exit(127);
    }
    close(in[0]);
    // Held until stopServer(), so that the server's standard input does not end while it is in
    // use.
    s.input = in[1];
    if (!waitForPort(s.port)) s.pid = -1;
    return s;
}

// The negative pid addresses the whole group, and waitpid() removes the dead child from the
// process table. The pid test matters: negating -1 would address process 1. The reset at the end
// makes a second call do nothing.
void stopServer(Server& s)
{
    if (s.pid > 0) {
        kill(-s.pid, SIGKILL);
        waitpid(s.pid, nullptr, 0);
    }
    if (s.input >= 0) close(s.input);
    s = Server{};
}

// The order matters: the directory comes first, then the keys and certificates that the servers
// load at start, then the file to be fetched. g_dir is set as soon as the directory exists, so
// tearDownServers() can remove it even when a later step fails.
bool setUpServers()
{
    char pattern[] = "/tmp/varnock-net-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    g_dir = pattern;
    const std::string pki = std::string(VARNOCK_SOURCE_DIR) +
                            "/tests/support/servers/make_test_pki.sh '" + g_dir + "' >/dev/null";
    if (std::system(("bash " + pki).c_str()) != 0) return false;
    FILE* f = fopen((g_dir + "/big.bin").c_str(), "wb");
    if (!f) return false;
    fwrite(payload().data(), 1, payload().size(), f);
    fclose(f);
    g_www = startServer({"-WWW"});
    g_sink = startServer({});
    return g_www.pid > 0 && g_sink.pid > 0;
}

void tearDownServers()
{
    stopServer(g_www);
    stopServer(g_sink);
    // An empty g_dir means that no directory was made, so there is nothing to remove.
    if (!g_dir.empty()) std::system(("rm -rf '" + g_dir + "'").c_str());
}

// The channel has to trust the test CA made at start-up, since the server's certificate comes from
// that PKI. All settings must be in place before connect().
bool connectChannel(SChannel& c, int port, LogBase& log)
{
    c.setHostname("127.0.0.1");
    c.setPort(port);
    c.setTrustedCaFile((g_dir + "/ca.pem").c_str());
    return c.connect(log);
}

// HTTP/1.0 without keep-alive: the server closes after the file, which is how the receive loops
// know that they are done. Senders use sizeof - 1 to leave out the terminating zero.
const char kGet[] = "GET /big.bin HTTP/1.0\r\n\r\n";

void BM_SChannel_Receive(benchmark::State& state)
{
    LogNull log;
    for (auto _ : state) {
        SChannel c;
        if (!connectChannel(c, g_www.port, log)) {
            state.SkipWithError("connect failed");
            break;
        }
        c.sendBytes(kGet, sizeof kGet - 1, log, nullptr);
        size_t total = 0;
        bool ended = false;
        DataBuffer out;
        while (!ended && c.receiveBytes(out, ended, log))
            total += out.getSize();
        // The reply carries an HTTP header ahead of the file, so a complete transfer is larger
        // than kSize; only a smaller total is an error.
        if (total < kSize) state.SkipWithError("short receive");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// s_client fetching the same file; its output goes to /dev/null.
void BM_OpenSslClient_Receive(benchmark::State& state)
{
    const std::string request = g_dir + "/get.txt";
    FILE* f = fopen(request.c_str(), "wb");
    fputs(kGet, f);
    fclose(f);
    // The request comes from a file on standard input, and -ign_eof keeps s_client connected after
    // that input ends, until the server closes. Each iteration also pays for starting a shell and
    // the openssl process.
    const std::string cmd =
        "openssl s_client -quiet -ign_eof -connect 127.0.0.1:" + std::to_string(g_www.port) +
        " -CAfile '" + g_dir + "/ca.pem' < '" + request + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("s_client failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_SChannel_Send(benchmark::State& state)
{
    LogNull log;
    for (auto _ : state) {
        SChannel c;
        if (!connectChannel(c, g_sink.port, log)) {
            state.SkipWithError("connect failed");
            break;
        }
        if (!c.sendBytes(payload().data(), static_cast<u32>(payload().size()), log, nullptr))
            state.SkipWithError("send failed");
        c.shutdown(log);
        c.getSocket().close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// OpenSSL's own client calls over a plain socket, the same policy as the channel (TLS 1.2 or
// newer, the chain and name checked): the reference for both directions. (s_client cannot be
// timed for sending: it stops reading its input once that reaches its end, before all is sent.)
struct DirectTls {
    // The null and -1 defaults let the destructor clean up after an open() that got only part of
    // the way.
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int fd = -1;
    bool open(int port)
    {
        ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_load_verify_locations(ctx, (g_dir + "/ca.pem").c_str(), nullptr);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        ssl = SSL_new(ctx);
        // The expected address and the verify mode must be set before SSL_connect(): the handshake
        // then fails if the chain does not lead to the test CA or the certificate does not name
        // 127.0.0.1.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        fd = rawConnect(port);
        const int one = 1;
        // Turns off Nagle's algorithm, so small writes such as the request go out without waiting
        // for earlier data to be acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SSL_set_fd(ssl, fd);
        return SSL_connect(ssl) == 1;
    }
    ~DirectTls()
    {
        // The shutdown alert still needs the open socket, so the descriptor is closed last.
        // SSL_set_fd() leaves the descriptor's ownership with the caller, which is why SSL_free()
        // does not close it.
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (ctx) SSL_CTX_free(ctx);
        if (fd >= 0) close(fd);
    }
};

void BM_OpenSslDirect_Receive(benchmark::State& state)
{
    std::vector<char> block(1 << 16);
    for (auto _ : state) {
        DirectTls t;
        if (!t.open(g_www.port)) {
            state.SkipWithError("connect failed");
            break;
        }
        SSL_write(t.ssl, kGet, sizeof kGet - 1);
        size_t total = 0;
        for (;;) {
            const int n = SSL_read(t.ssl, block.data(), static_cast<int>(block.size()));
            if (n <= 0) break;
            total += static_cast<size_t>(n);
        }
        if (total < kSize) state.SkipWithError("short receive");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_OpenSslDirect_Send(benchmark::State& state)
{
    for (auto _ : state) {
        DirectTls t;
        if (!t.open(g_sink.port)) {
            state.SkipWithError("connect failed");
            break;
        }
        // Each piece stays below the 16,384-byte limit of a TLS record, so one write makes one
        // record. 64 MB takes 4,194 pieces of 16,000 bytes and a last one of 4,864, which std::min
        // cuts to size.
        for (size_t at = 0; at < kSize; at += 16000) {
            const int n = static_cast<int>(std::min<size_t>(16000, kSize - at));
            if (SSL_write(t.ssl, payload().data() + at, n) != n) {
                state.SkipWithError("send failed");
                break;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// An iteration covers the TCP connection, a full handshake and the teardown in the destructor. The
// new context each time loads the CA file again and has no earlier session to resume.
void BM_OpenSslDirect_Handshake(benchmark::State& state)
{
    for (auto _ : state) {
        DirectTls t;
        if (!t.open(g_sink.port)) {
            state.SkipWithError("connect failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SChannel_Handshake(benchmark::State& state)
{
    LogNull log;
    for (auto _ : state) {
        SChannel c;
        if (!connectChannel(c, g_sink.port, log)) {
            state.SkipWithError("connect failed");
            break;
        }
        c.shutdown(log);
        c.getSocket().close();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

// Much of the work is done by other threads or processes, so these rows use wall-clock time; the
// CPU time of the benchmark thread alone would leave that work out.
BENCHMARK(BM_PlainSocketCopy_Receive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VarnockSocket_Receive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSocketCopy_Send)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VarnockSocket_Send)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslClient_Receive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslDirect_Receive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SChannel_Receive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslDirect_Send)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SChannel_Send)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslDirect_Handshake)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SChannel_Handshake)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The TLS writes go through plain socket writes, where a closed peer would raise SIGPIPE and
    // end the program; ignored, it becomes an error return.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (!setUpServers()) {
        fprintf(stderr, "net_bench: cannot start openssl s_server\n");
        // Setup may have stopped halfway, with one server running or only the directory made; the
        // teardown copes with either.
        tearDownServers();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    tearDownServers();
    benchmark::Shutdown();
    return 0;
}
