#pragma once
// ScriptedPeer: a loopback server on a thread of the test that plays a script against the one
// connection it accepts: wait for bytes, send bytes (whole, or in pieces with pauses between
// them), pause, close, reset, hold the connection open, or relay it to another local port. Every
// protocol test uses it to play a well-behaved, slow, broken or hostile server.
//
// The peer listens on 127.0.0.1 or ::1 on a port the system picks. It gives up on a step after
// stepTimeoutMs (10 s unless set) and records why; finish() waits for the script and returns the
// failures, and the destructor stops the thread whatever state it is in.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnock_test {

class ScriptedPeer {
public:
    // Listens on host, a numeric loopback address.
    explicit ScriptedPeer(const std::string& host = "127.0.0.1");
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // ---- The script, in order; each returns *this.

    // Reads until the bytes received since the last expect contain text.
    ScriptedPeer& expect(const std::string& text);
    ScriptedPeer& send(const std::string& bytes);
    // Sends in pieces of piece bytes with a pause of pauseMs after each.
    ScriptedPeer& sendInPieces(const std::string& bytes, size_t piece, int pauseMs);
    ScriptedPeer& pause(int ms);
    // Shuts down the sending side (the client sees the end of the stream) but keeps reading.
    ScriptedPeer& shutdownWrite();
    // Closes the connection (the default when the script ends).
    ScriptedPeer& close();
    // Closes with a reset (SO_LINGER 0).
    ScriptedPeer& reset();
    // Keeps the connection open, reading and discarding, until the client closes or the peer
    // is destroyed.
    ScriptedPeer& holdOpen();
    // Forwards bytes both ways between the client and 127.0.0.1:port until either side closes.
    ScriptedPeer& relayTo(int port);
    // Reads and counts bytes until the client closes (see receivedCount()).
    ScriptedPeer& drain();

    // Starts the thread: accept one connection, then play the script.
    void start();
    int port() const { return m_port; }
    const std::string& host() const { return m_host; }
    void setStepTimeoutMs(int ms) { m_stepTimeoutMs = ms; }

    // Waits up to timeoutMs for the script to end; the failures, one per line ("" for none).
    std::string finish(int timeoutMs = 10000);
    // Everything received (drain() only counts).
    std::string received() const;
    size_t receivedCount() const { return m_receivedCount.load(); }

private:
    struct Step {
        enum Kind { Expect, Send, Pause, ShutdownWrite, Close, Reset, Hold, Relay, Drain };
        Kind kind = Expect;
        std::string bytes;
        size_t piece = 0;
        int ms = 0;
    };

    void run();
    bool acceptClient();
    bool runStep(const Step& step);
    bool sendAll(const char* data, size_t n);
    // Reads what is there within waitMs: false when the client closed or an error happened.
    bool readSome(int waitMs, bool keep);
    bool relay(int port);
    void fail(const std::string& why);
    ScriptedPeer& add(Step step);

    std::string m_host;
    int m_port = 0;
    int m_listenFd = -1;
    int m_clientFd = -1;
    int m_stepTimeoutMs = 10000;
    std::vector<Step> m_steps;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<size_t> m_receivedCount{0};
    mutable std::mutex m_mutex;
    std::string m_received;
    size_t m_expectFrom = 0;
    std::string m_failures;
};

} // namespace varnock_test
