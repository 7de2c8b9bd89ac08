// The socket's byte-wise line readers (HTTP header blocks, chunk-size lines, FTP lines) and the
// known-length reader, in a fuzzer-chosen order over arbitrary byte streams: each result ends
// where its reader's rule says, and the results give back the stream's bytes exactly once and in
// order.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/net/VarnockSocket.h>

#include "SocketPair.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

namespace {

std::string text(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

// True when a line of the block (ended by LF) is empty apart from CRs, before its last byte.
bool hasEmptyLineBefore(const std::string& block, size_t end)
{
    size_t lineLength = 0;
    for (size_t i = 0; i < end; ++i) {
        if (block[i] == '\n') {
            if (lineLength == 0) return true;
            lineLength = 0;
        } else if (block[i] != '\r') {
            ++lineLength;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 60000) return 0;
    const size_t opCount = data[0] % 16 + 1;
    if (size < 1 + opCount) return 0;
    const uint8_t* ops = data + 1;
    const std::string body(reinterpret_cast<const char*>(data + 1 + opCount), size - 1 - opCount);
    int fd = -1;
    if (!fuzz_support::socketPairWith(body.data(), body.size(), &fd)) return 0;

    VarnockSocket sock(fd);
    sock.setReadTimeoutMs(2000);
    LogNull log;
    std::string collected;
    for (size_t i = 0;; ++i) {
        const uint8_t op = ops[i % opCount];
        DataBuffer out;
        bool ok = false;
        switch (op % 4) {
        case 0:
            ok = sock.receiveHeaderBlock(out, log, nullptr);
            if (ok && (out.lastByte() != '\n' || hasEmptyLineBefore(text(out), out.getSize() - 1)))
                std::abort();
            break;
        case 1:
            ok = sock.receiveCrlfLine(out, log, nullptr);
            if (ok && out.lastByte() != '\n') std::abort();
            break;
        case 2:
            ok = sock.receiveLine(out, log, nullptr, false);
            if (ok && text(out).find('\n') != out.getSize() - 1) std::abort();
            break;
        case 3:
            ok = sock.receiveN(op / 4 + 1, out, log, nullptr);
            if (ok && out.getSize() != op / 4 + 1u) std::abort();
            break;
        }
        // A reader that fails at the stream's end hands out what it read so far.
        collected += text(out);
        if (!ok) break;
    }
    if (sock.timedOut()) std::abort();
    if (body.compare(0, collected.size(), collected) != 0) std::abort();
    // Every byte before the end was handed out by a reader; receiveN fails without appending,
    // so only its last piece may be missing.
    if (collected.size() + 64 < body.size()) std::abort();
    return 0;
}
