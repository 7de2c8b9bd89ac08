// The TCP socket against a scripted loopback peer: connecting over IPv4 and IPv6, every receive
// style, replies that arrive in pieces, stall, or are cut off, time-outs that fail, sends to a peer
// that is gone or never reads, listening and accepting, and descriptors above FD_SETSIZE.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ProgressEvent.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/net/VarnockSocket.h>

#include <gtest/gtest.h>

#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::ScriptedPeer;

namespace {

std::string text(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

// Counts directory entries, which include ".", ".." and the descriptor opendir itself uses, so the
// result is 3 too high: a process with descriptors 0 to 2 gets 6. Only the difference between two
// calls means something. It is 0 when the directory cannot be opened.
int openDescriptorCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Connects sock to the peer, failing the test when that does not work.
void connectTo(VarnockSocket& sock, const ScriptedPeer& peer, RecordingLog& log)
{
    // Starts as true so that the check below proves connect() clears it. A failed ASSERT_TRUE
    // returns from this helper only; the calling test goes on.
    bool hostNotFound = true;
    ASSERT_TRUE(sock.connect(peer.host().c_str(), peer.port(), log, hostNotFound)) << log.all();
    EXPECT_FALSE(hostNotFound);
}

// Asks for an abort at the first check, so a waiting call ends as soon as it consults its monitor.
class AbortOnCheck : public ProgressEvent {
public:
    void abortCheck(bool* abort) override { *abort = true; }
};

} // namespace

TEST(VarnockSocket, SettingsKeepTheirBounds)
{
    VarnockSocket s;
    EXPECT_EQ(s.getReadTimeoutMs(), 30000u);
    EXPECT_EQ(s.getConnectTimeoutSec(), 7u);
    // Values out of range are moved to the nearest bound instead of being refused: 0 becomes 1 and
    // 6000000 becomes 5000000.
    s.setReadTimeoutMs(0);
    EXPECT_EQ(s.getReadTimeoutMs(), 1u);
    s.setReadTimeoutMs(6000000);
    EXPECT_EQ(s.getReadTimeoutMs(), 5000000u);
    EXPECT_FALSE(s.getRetryWithWwwPrefix());

    RecordingLog log;
    bool hostNotFound = true;
    // A blank host fails without being reported as a host that was not found, and without a log
    // line.
    EXPECT_FALSE(s.connect("  ", 25, log, hostNotFound));
    EXPECT_FALSE(hostNotFound);
    const u8 byte = 'x';
    // Sending nothing fails silently even with no socket; the missing socket is reported only once
    // there is a byte to send.
    EXPECT_FALSE(s.sendBytes(&byte, 0, log, nullptr));
    EXPECT_TRUE(log.lines.empty()) << log.all();
    EXPECT_FALSE(s.sendBytes(&byte, 1, log, nullptr));
    EXPECT_TRUE(log.has("E:No socket exists for sending"));
}

// The parameter is the loopback address the peer listens on.
class VarnockSocketFamily : public ::testing::TestWithParam<const char*> {};

TEST_P(VarnockSocketFamily, ConversationOverLoopback)
{
    ScriptedPeer peer(GetParam());
    // The last two replies go out in one send, so the client has to keep what follows the first
    // terminator for its next call.
    peer.send("+OK ready\r\n").expect("USER me\r\n").send("+OK\r\n+OK second\r\n").holdOpen();
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    connectTo(sock, peer, log);
    StringBuffer reply;
    ASSERT_TRUE(sock.receiveUntil(reply, "\r\n", 4000, false, log, nullptr)) << log.all();
    EXPECT_STREQ(reply.getString(), "+OK ready\r\n");
    StringBuffer cmd("USER me\r\n");
    ASSERT_TRUE(sock.sendString(cmd, log, nullptr));
    // The same buffer is used again: a successful receive replaces the earlier reply and does not
    // append to it.
    ASSERT_TRUE(sock.receiveUntil(reply, "\r\n", 4000, false, log, nullptr));
    EXPECT_STREQ(reply.getString(), "+OK\r\n");
    // The second reply came in the same segment and is handed out from the buffer.
    ASSERT_TRUE(sock.receiveUntil(reply, "\r\n", 4000, false, log, nullptr));
    EXPECT_STREQ(reply.getString(), "+OK second\r\n");

    StringBuffer ip;
    int rawPort = 0;
    ASSERT_TRUE(sock.getLocalAddress(ip, rawPort));
    // On loopback both ends have the same address, so the client's own must equal the one it
    // connected to.
    EXPECT_EQ(ip.getString(), std::string(GetParam()));
    const int local = sock.getLocalPort();
    // The raw port has its two bytes in network order, read as a little-endian number. Port 8080
    // is 0x1F90 and comes out as 0x901F = 36895; then 36895 % 256 = 31 = 8080 >> 8, and 36895 /
    // 256 = 144 = 8080 & 0xFF.
    EXPECT_EQ(rawPort % 256, local >> 8);
    EXPECT_EQ(rawPort / 256, local & 0xFF);
    sock.close();
    EXPECT_EQ(peer.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(IPv4AndIPv6, VarnockSocketFamily, ::testing::Values("127.0.0.1", "::1"));

TEST(VarnockSocket, LocalhostInAnyCaseMeansIPv4Loopback)
{
    ScriptedPeer peer("127.0.0.1");
    peer.send("hi\n");
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    bool hostNotFound = true;
    // The peer listens on the IPv4 address only, so a connection to ::1 would not reach it.
    ASSERT_TRUE(sock.connect("LocalHost", peer.port(), log, hostNotFound)) << log.all();
    DataBuffer line;
    ASSERT_TRUE(sock.receiveLine(line, log, nullptr, true));
    // The peer sent a bare line feed; with the last argument true the line end comes back as CR
    // LF.
    EXPECT_EQ(text(line), "hi\r\n");
}

TEST(VarnockSocket, RefusedConnectFailsAndLeaksNoDescriptor)
{
    int port = 0;
    {
        // The peer exists just long enough to be given a port. Once the block ends nobody listens
        // there, so the connect is refused at once.
        ScriptedPeer closedSoon("127.0.0.1");
        port = closedSoon.port();
    }
    // Taken after the peer is gone, so its descriptors do not enter the comparison.
    const int before = openDescriptorCount();
    VarnockSocket sock;
    RecordingLog log;
    bool hostNotFound = true;
    EXPECT_FALSE(sock.connect("127.0.0.1", port, log, hostNotFound));
    EXPECT_FALSE(hostNotFound);
    EXPECT_FALSE(sock.isConnected());
    EXPECT_TRUE(log.has("E:Connect function failed.")) << log.all();
    EXPECT_TRUE(log.hasPrefix("SocketError=WSAECONNREFUSED")) << log.all();
    // The socket object is still alive here, so the failed connect itself must have closed the
    // descriptor, not the destructor.
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(VarnockSocket, ConnectGivesUpAfterItsTimeOut)
{
    // A listener that never accepts: once its queue is full the kernel drops further SYNs, so a
    // connect waits like one to a silent host.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port, which getsockname then reports.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    const int port = ntohs(addr.sin_port);
    // Holds the sockets that did connect until the test ends.
    std::vector<std::unique_ptr<VarnockSocket>> fillers;
    RecordingLog log;
    bool timedOut = false;
    // Each success leaves one more connection waiting in the queue; the first failure ends the
    // loop, and its log is the one checked below. Just the failing attempt has to wait out the
    // one-second limit.
    for (int i = 0; i < 4 && !timedOut; ++i) {
        auto s = std::make_unique<VarnockSocket>();
        s->setConnectTimeoutSec(1);
        bool hostNotFound = false;
        RecordingLog attempt;
        if (!s->connect("127.0.0.1", port, attempt, hostNotFound)) {
            timedOut = true;
            log = attempt;
        }
        fillers.push_back(std::move(s));
    }
    ::close(fd);
    // Stops here if no attempt failed, since the log would then be empty and the checks below
    // would say nothing about a time-out.
    ASSERT_TRUE(timedOut) << "the listener's queue never filled";
    EXPECT_TRUE(log.has("E:socket is not ready for writing")) << log.all();
    EXPECT_TRUE(log.has("E:Connect function failed.")) << log.all();
    EXPECT_TRUE(log.hasPrefix("SocketError=WSAETIMEDOUT")) << log.all();
}

TEST(VarnockSocket, ReplyInSmallPiecesIsAssembled)
{
    // The five-byte terminator may be split between receives and must still be found. The line
    // "..dot" begins with a dot too, but "\r\n.." does not match "\r\n.\r\n".
    const std::string reply = "+OK 3 octets\r\nabc\r\n..dot\r\n.\r\n";
    ScriptedPeer peer;
    peer.sendInPieces(reply, 1, 2).holdOpen();
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    connectTo(sock, peer, log);
    StringBuffer out;
    // The 3 is far below the 29 bytes of the reply, which still has to come back whole, so this
    // argument does not limit the result.
    ASSERT_TRUE(sock.receiveUntil(out, "\r\n.\r\n", 3, false, log, nullptr)) << log.all();
    EXPECT_EQ(std::string(out.getString(), out.getSize()), reply);
}

TEST(VarnockSocket, StalledReplyTimesOutAsAFailureAndKeepsItsBytes)
{
    ScriptedPeer peer;
    peer.send("+OK 120 octets\r\nFrom: a@b\r\n").pause(700).send("\r\nbody\r\n.\r\n").holdOpen();
    peer.start();
    VarnockSocket sock;
    // Shorter than the peer's pause, so the first call gives up while half of the reply has
    // arrived.
    sock.setReadTimeoutMs(250);
    RecordingLog log;
    connectTo(sock, peer, log);
    StringBuffer out;
    EXPECT_FALSE(sock.receiveUntil(out, "\r\n.\r\n", 4000, false, log, nullptr));
    EXPECT_TRUE(sock.timedOut());
    // The partial reply is not handed to the caller. It stays with the socket, which remains
    // connected, and the next call returns it together with the rest.
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(log.has("E:Timed out before the end of the reply arrived")) << log.all();
    EXPECT_TRUE(sock.isConnected());
    // Waiting longer completes the reply with nothing lost.
    sock.setReadTimeoutMs(5000);
    ASSERT_TRUE(sock.receiveUntil(out, "\r\n.\r\n", 4000, false, log, nullptr)) << log.all();
    EXPECT_STREQ(out.getString(), "+OK 120 octets\r\nFrom: a@b\r\n\r\nbody\r\n.\r\n");
    // The flag describes the latest receive, so a success clears it.
    EXPECT_FALSE(sock.timedOut());
}

TEST(VarnockSocket, TailOnlyMatchesOnlyAtTheEnd)
{
    ScriptedPeer peer;
    // The first part holds a terminator in its middle. Without the tail-only flag the call would
    // return "a\r\n"; with it the data must end in the terminator, which happens only when the
    // second part arrives.
    peer.send("a\r\nb").pause(100).send("\r\n").holdOpen();
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    connectTo(sock, peer, log);
    StringBuffer out;
    ASSERT_TRUE(sock.receiveUntil(out, "\r\n", 4000, true, log, nullptr)) << log.all();
    EXPECT_STREQ(out.getString(), "a\r\nb\r\n");
}

TEST(VarnockSocket, PeerClosingMidReplyFailsAndDisconnects)
{
    // Both ways of losing the peer fail the receive without counting as a time-out, but they log
    // different errors.
    struct Case {
        const char* name;
        bool reset;
    };
    for (const Case& c : {Case{"orderly close", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        peer.send("+OK par").pause(50);
        if (c.reset)
            peer.reset();
        else
            peer.close();
        peer.start();
        VarnockSocket sock;
        RecordingLog log;
        connectTo(sock, peer, log);
        StringBuffer out;
        EXPECT_FALSE(sock.receiveUntil(out, "\r\n", 4000, false, log, nullptr));
        EXPECT_FALSE(sock.timedOut());
        if (!c.reset) {
            EXPECT_TRUE(log.has("E:The peer has closed the socket (TCP) connection")) << log.all();
            // An orderly close also drops the local socket, so a later send reports that there is
            // none. The reset case checks the error line only.
            EXPECT_FALSE(sock.isConnected());
            const u8 byte = 'x';
            RecordingLog later;
            EXPECT_FALSE(sock.sendBytes(&byte, 1, later, nullptr));
            EXPECT_TRUE(later.has("E:No socket exists for sending"));
        } else {
            EXPECT_TRUE(log.has("E:Failed to receive on the TCP socket")) << log.all();
        }
    }
}

TEST(VarnockSocket, EveryReaderFailsWhenThePeerClosesMidway)
{
    using Reader = bool (*)(VarnockSocket&, RecordingLog&);
    // The function pointer gives the different receive calls one shape. The lambdas capture
    // nothing, as they must to convert to it, so each gets its socket and log as arguments.
    struct Case {
        const char* name;
        const char* sent;
        Reader read;
    };
    // Each text stops short of what its reader waits for: no blank line after the headers, no line
    // end, or 5 bytes where 10 are wanted.
    const Case cases[] = {
        {"header block", "HTTP/1.1 200 OK\r\nA: b\r\n",
         [](VarnockSocket& s, RecordingLog& l) {
             DataBuffer out;
             return s.receiveHeaderBlock(out, l, nullptr);
         }},
        {"chunk-size line", "1a",
         [](VarnockSocket& s, RecordingLog& l) {
             DataBuffer out;
             return s.receiveCrlfLine(out, l, nullptr);
         }},
        {"FTP line", "226 do",
         [](VarnockSocket& s, RecordingLog& l) {
             DataBuffer out;
             return s.receiveLine(out, l, nullptr, true);
         }},
        {"known length", "12345",
         [](VarnockSocket& s, RecordingLog& l) {
             DataBuffer out;
             return s.receiveN(10, out, l, nullptr);
         }},
        {"exact count", "12345",
         [](VarnockSocket& s, RecordingLog& l) {
             u8 block[10];
             return s.receiveExactly(block, 10, l, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        peer.send(c.sent).pause(30).close();
        peer.start();
        VarnockSocket sock;
        RecordingLog log;
        connectTo(sock, peer, log);
        EXPECT_FALSE(c.read(sock, log));
        // Tells a closed connection from a slow one; both make the reader return false.
        EXPECT_FALSE(sock.timedOut());
        EXPECT_TRUE(log.has("E:The peer has closed the socket (TCP) connection")) << log.all();
    }
}

TEST(VarnockSocket, EveryReceiveStyle)
{
    const std::string body(5000000, 'b');
    ScriptedPeer peer;
    // The parts follow each other without gaps, so each reader has to stop at exactly the right
    // byte. One byte too many or too few would make the next check fail.
    peer.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nBODY"
              "1a\r\n"
              "\nnext"
              "226 done\n"
              "exact")
        .send(body)
        .send("rest of stream")
        .close();
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    connectTo(sock, peer, log);

    DataBuffer header;
    ASSERT_TRUE(sock.receiveHeaderBlock(header, log, nullptr));
    EXPECT_EQ(text(header), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    DataBuffer bodyBytes;
    ASSERT_TRUE(sock.receiveN(4, bodyBytes, log, nullptr));
    EXPECT_EQ(text(bodyBytes), "BODY");
    DataBuffer chunkLine;
    ASSERT_TRUE(sock.receiveCrlfLine(chunkLine, log, nullptr));
    EXPECT_EQ(text(chunkLine), "1a\r\n");
    DataBuffer emptyStart;
    ASSERT_TRUE(sock.receiveCrlfLine(emptyStart, log, nullptr));
    // A line feed alone ends the line, and here it is returned unchanged, without an added
    // carriage return.
    EXPECT_EQ(text(emptyStart), "\n");
    u8 exact[5];
    DataBuffer ftpLine;
    ASSERT_TRUE(sock.receiveLine(ftpLine, log, nullptr, true));
    // The text begins with "next" because the previous call stopped right after its line feed.
    // This reader turns the closing line feed into CR LF.
    EXPECT_EQ(text(ftpLine), "next226 done\r\n");
    // Room for zero bytes makes the call fail, but the connection must survive it and no data may
    // be lost.
    u32 none = 0;
    bool timedOut = false;
    EXPECT_FALSE(sock.receiveBytes(exact, none, timedOut, log, nullptr));
    EXPECT_TRUE(sock.isConnected());
    ASSERT_TRUE(sock.receiveExactly(exact, 5, log, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exact), 5), "exact");

    // Lengths of zero and above the maximum are refused without taking anything from the stream:
    // the next receive still gets the body from its first byte.
    EXPECT_FALSE(sock.receiveN(0, bodyBytes, log, nullptr));
    EXPECT_FALSE(sock.receiveN(VarnockSocket::kMaxReceiveN + 1, bodyBytes, log, nullptr));
    DataBuffer big;
    ASSERT_TRUE(sock.receiveN(5000000, big, log, nullptr)) << log.all();
    EXPECT_EQ(big.getSize(), 5000000u);
    EXPECT_EQ(text(big), body);

    DataBuffer rest;
    // Here the peer's close is the expected end, so it counts as success. The socket is
    // disconnected afterwards, and a further receive fails.
    EXPECT_TRUE(sock.receiveUntilClosed(rest, log, nullptr));
    EXPECT_EQ(text(rest), "rest of stream");
    EXPECT_FALSE(sock.isConnected());
    DataBuffer nothing;
    EXPECT_FALSE(sock.receiveAvailable(nothing, log, nullptr));
}

TEST(VarnockSocket, StylesMixedOnOneConnectionLoseNothing)
{
    ScriptedPeer peer;
    peer.send("* 1 FETCH {5}\r\nhello)\r\nA1 OK\r\n").close();
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    connectTo(sock, peer, log);
    StringBuffer line;
    ASSERT_TRUE(sock.receiveUntil(line, "\r\n", 4000, false, log, nullptr));
    EXPECT_STREQ(line.getString(), "* 1 FETCH {5}\r\n");
    DataBuffer literal;
    // The first line announces 5 bytes, and these may already be in the buffer left by
    // receiveUntil. receiveN has to take them from there before it reads the socket.
    ASSERT_TRUE(sock.receiveN(5, literal, log, nullptr));
    EXPECT_EQ(text(literal), "hello");
    DataBuffer available;
    // How much this returns depends on timing, so the remainder is collected by the next call and
    // only the two together are compared.
    ASSERT_TRUE(sock.receiveAvailable(available, log, nullptr));
    DataBuffer out;
    OutputDataBuffer output(out);
    sock.receiveToOutput(100, nullptr, output, log);
    EXPECT_EQ(text(available) + text(out), ")\r\nA1 OK\r\n");
}

TEST(VarnockSocket, SendToAGoneOrStalledPeerFailsWithoutSignal)
{
    std::string big(8 << 20, 'x');
    {
        ScriptedPeer peer;
        peer.pause(100).reset();
        peer.start();
        VarnockSocket sock;
        RecordingLog log;
        connectTo(sock, peer, log);
        // Waits until the peer has run its script, so the connection is already reset when the
        // sending starts.
        EXPECT_EQ(peer.finish(), "");
        // Without MSG_NOSIGNAL the second write to a reset connection would raise SIGPIPE.
        bool ok = true;
        // The kernel may accept a first block before the error shows, so the send is repeated
        // until one fails.
        for (int i = 0; i < 4 && ok; ++i)
            ok = sock.sendBytes(reinterpret_cast<const u8*>(big.data()), 1 << 20, log, nullptr);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.has("E:Error sending on socket")) << log.all();
        EXPECT_NE(sock.getLastSendError(), 0);
    }
    {
        ScriptedPeer peer;
        peer.pause(5000);
        peer.start();
        VarnockSocket sock;
        // The read time-out also limits how long a send waits for room.
        sock.setReadTimeoutMs(200);
        RecordingLog log;
        connectTo(sock, peer, log);
        bool ok = true;
        // The peer does not read while it pauses. Up to 16 blocks of 8 MiB, 128 MiB in all, are
        // offered, more than the socket buffers on both sides are expected to hold.
        for (int i = 0; i < 16 && ok; ++i)
            ok = sock.sendBytes(reinterpret_cast<const u8*>(big.data()), big.size(), log, nullptr);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.has("E:Timed out waiting to send on socket")) << log.all();
    }
}

TEST(VarnockSocket, SendsFromASourceWithProgress)
{
    std::string upload(300000, '\0');
    // The pattern runs from A to W and repeats after 23 bytes, which fits no power-of-two block
    // size, so a lost or doubled block would shift it. It has no lower-case letters and cannot
    // contain the end marker.
    for (size_t i = 0; i < upload.size(); ++i)
        upload[i] = static_cast<char>('A' + i % 23);
    upload += "<end of upload>";
    ScriptedPeer peer;
    peer.expect("<end of upload>").send("226 done\r\n").holdOpen();
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    connectTo(sock, peer, log);
    MemoryDataSource source;
    source.initSource(reinterpret_cast<const u8*>(upload.data()), static_cast<u32>(upload.size()));
    // With no event object the monitor just counts. The total is 300000 + 15 = 300015 bytes.
    ProgressMonitor monitor(nullptr, static_cast<u32>(upload.size()));
    ASSERT_TRUE(sock.sendFromSource(source, log, &monitor)) << log.all();
    EXPECT_EQ(monitor.getAmountConsumed(), upload.size());
    StringBuffer reply;
    // The peer replies only after it has seen the end marker, so the whole upload has reached it
    // when this returns.
    ASSERT_TRUE(sock.receiveUntil(reply, "\r\n", 4000, false, log, nullptr)) << log.all();
    EXPECT_EQ(peer.received(), upload);
}

TEST(VarnockSocket, AbortStopsAWaitingReceive)
{
    ScriptedPeer peer;
    peer.holdOpen();
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    connectTo(sock, peer, log);
    AbortOnCheck event;
    ProgressMonitor monitor(&event, 100);
    StringBuffer out;
    // The read time-out stays at 30 s: only the abort can end this call early.
    EXPECT_FALSE(sock.receiveUntil(out, "\r\n", 4000, false, log, &monitor));
    // Both an abort and a time-out make the call return false; these two checks tell them apart.
    EXPECT_TRUE(monitor.isAborted());
    EXPECT_FALSE(sock.timedOut());
}

TEST(VarnockSocket, ListenAndAccept)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        VarnockSocket listener;
        RecordingLog log;
        ASSERT_TRUE(listener.listenAnyPort(log, host)) << log.all();
        // A listening socket is open but does not count as connected.
        EXPECT_FALSE(listener.isConnected());
        listener.setReadTimeoutMs(100);
        // A time-out gives a null pointer and leaves the listener usable, as the later accept on
        // the same object shows.
        EXPECT_EQ(listener.acceptConnection(log, nullptr), nullptr);
        EXPECT_TRUE(log.has("E:Timed out waiting for an incoming connection")) << log.all();

        AbortOnCheck event;
        ProgressMonitor monitor(&event, 100);
        // Long enough that the abort, not the time-out, must be what ends the next call.
        listener.setReadTimeoutMs(30000);
        EXPECT_EQ(listener.acceptConnection(log, &monitor), nullptr);

        VarnockSocket client;
        bool hostNotFound = false;
        // The kernel completes the connection while it waits in the listener's queue, so one
        // thread can connect first and accept afterwards.
        ASSERT_TRUE(client.connect(host, listener.getLocalPort(), log, hostNotFound)) << log.all();
        listener.setReadTimeoutMs(2000);
        // The caller owns the accepted socket and has to delete it, which the unique_ptr does.
        std::unique_ptr<VarnockSocket> accepted(listener.acceptConnection(log, nullptr));
        ASSERT_NE(accepted, nullptr) << log.all();
        EXPECT_TRUE(accepted->isConnected());
        StringBuffer hello("PORT ok\r\n");
        ASSERT_TRUE(accepted->sendString(hello, log, nullptr));
        StringBuffer got;
        ASSERT_TRUE(client.receiveUntil(got, "\r\n", 100, false, log, nullptr));
        EXPECT_STREQ(got.getString(), "PORT ok\r\n");
    }
    VarnockSocket none;
    RecordingLog log;
    EXPECT_EQ(none.acceptConnection(log, nullptr), nullptr);
    EXPECT_TRUE(log.has("E:No socket for accepting next connection"));
    EXPECT_FALSE(none.listenAnyPort(log, "not-an-address"));
}

TEST(VarnockSocket, DescriptorsAboveFdSetSizeWork)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1400) {
        // The soft limit can be raised without privileges up to the hard limit, so 1400 is capped
        // by that.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1400);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The loop below relies on this: at the limit dup returns -1, which would keep its condition
    // true.
    ASSERT_GE(limit.rlim_cur, 1400u) << "cannot raise the descriptor limit";
    std::vector<int> fillers;
    const int devNull = open("/dev/null", O_RDONLY);
    // dup hands out the lowest free number, so filling up to 1100 pushes the sockets made
    // afterwards past FD_SETSIZE, which is 1024 on Linux.
    while (fillers.empty() || fillers.back() < 1100)
        fillers.push_back(dup(devNull));
    ScriptedPeer peer;
    // The pause makes the receive really wait for data. A wait built on select could not handle a
    // descriptor this high.
    peer.pause(100).send("late\r\n").holdOpen();
    peer.start();
    VarnockSocket sock;
    RecordingLog log;
    connectTo(sock, peer, log);
    StringBuffer out;
    EXPECT_TRUE(sock.receiveUntil(out, "\r\n", 4000, false, log, nullptr)) << log.all();
    EXPECT_STREQ(out.getString(), "late\r\n");
    // Frees the low numbers again for tests that run later in the same process.
    for (int fd : fillers)
        ::close(fd);
    ::close(devNull);
}

TEST(VarnockSocket, ResolvesLoopbackNamesWithoutTheNetwork)
{
    ExtPtrArray out;
    // A blank name resolves to the loopback address here, while connect() with a blank host fails.
    ASSERT_TRUE(VarnockSocket::resolveAllIPv4("  ", out));
    ASSERT_EQ(out.getSize(), 1);
    // The array hands out untyped elements, so the cast must name the type that was stored. The
    // caller owns the string and deletes it.
    auto* first = static_cast<StringBuffer*>(out.elementAt(0));
    EXPECT_STREQ(first->getString(), "127.0.0.1");
    delete first;
}
