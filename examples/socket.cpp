// The TCP socket the mail and web protocols stand on: a small server on 127.0.0.1 (a port the
// system chooses) answers with a greeting and then a reply sent in two pieces; the client reads
// the greeting as a CRLF line and the reply up to its terminator. A second read waits for a
// terminator that never comes: it fails when the read time-out runs out, and the log says so,
// because a reply cut short must never pass for a whole one.
//
//   example_socket

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/net/VarnockSocket.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace varnock;

int main()
{
    Logger log;
    VarnockSocket listener;
    if (!listener.listenAnyPort(log, "127.0.0.1")) {
        StringBuffer text;
        log.getTextLog(text);
        std::printf("cannot listen:\n%s", text.getString());
        return 1;
    }
    const int port = listener.getLocalPort();
    std::printf("listening on 127.0.0.1:%d\n", port);

    // The server: a greeting line, then one reply in two pieces, then silence.
    std::thread server([&listener] {
        Logger serverLog;
        std::unique_ptr<VarnockSocket> peer(listener.acceptConnection(serverLog));
        if (!peer) return;
        peer->sendString(StringBuffer("+OK example server ready\r\n"), serverLog, nullptr);
        peer->sendString(StringBuffer("first half, "), serverLog, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer->sendString(StringBuffer("second half\r\n.\r\n"), serverLog, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });

    VarnockSocket client;
    client.setConnectTimeoutSec(5);
    client.setReadTimeoutMs(500);
    bool hostNotFound = false;
    bool ok = client.connect("127.0.0.1", port, log, hostNotFound);
    DataBuffer greeting;
    ok = ok && client.receiveCrlfLine(greeting, log, nullptr);
    std::printf("greeting: %.*s", int(greeting.getSize()),
                reinterpret_cast<const char*>(greeting.getData2()));
    StringBuffer reply;
    ok = ok && client.receiveUntil(reply, "\r\n.\r\n", 4096, false, log, nullptr);
    std::printf("reply through the end marker: %s", reply.getString());

    // Nothing more comes: the read fails after 500 ms instead of returning what it has.
    StringBuffer more;
    Logger timeoutLog;
    const bool timedOut = !client.receiveUntil(more, "\r\n", 4096, false, timeoutLog, nullptr);
    StringBuffer why;
    timeoutLog.getTextLog(why);
    std::printf("a read with nothing to read failed: %s (timed out: %s); its log:\n%s",
                timedOut ? "yes" : "NO", client.timedOut() ? "yes" : "no", why.getString());
    client.close();
    server.join();
    return ok && timedOut ? 0 : 1;
}
