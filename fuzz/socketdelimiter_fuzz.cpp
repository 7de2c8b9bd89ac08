// The socket's delimiter reader over arbitrary byte streams, received in blocks of a
// fuzzer-chosen size: each reply ends with its terminator and (unless only the end counts) holds
// it nowhere before; the replies, then what stays buffered when the stream ends, give back every
// byte exactly once and in order.

#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/net/VarnockSocket.h>

#include "SocketPair.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

namespace {

const char* const kTerminators[] = {"\r\n", "\r\n.\r\n", "\r\n\r\n",
                                    "\n",   ")\r\n",     "\r\n\r\n.\r\n"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 60000) return 0;
    const int blockSize = data[0] % 64 + 1;
    const std::string terminator = kTerminators[(data[1] >> 1) % 6];
    const bool tailOnly = data[1] & 1;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    int fd = -1;
    if (!fuzz_support::socketPairWith(body.data(), body.size(), &fd)) return 0;

    VarnockSocket sock(fd);
    sock.setReadTimeoutMs(2000);
    LogNull log;
    std::string collected;
    StringBuffer reply;
    while (sock.receiveUntil(reply, terminator.c_str(), blockSize, tailOnly, log, nullptr)) {
        const std::string got(reply.getString(), reply.getSize());
        if (got.size() < terminator.size()) std::abort();
        if (got.compare(got.size() - terminator.size(), terminator.size(), terminator) != 0)
            std::abort();
        if (!tailOnly && got.find(terminator) != got.size() - terminator.size()) std::abort();
        collected += got;
    }
    // The stream's end is a failure, never a reply: the rest is still buffered.
    if (sock.timedOut()) std::abort();
    char block[97];
    for (;;) {
        u32 n = sizeof block;
        bool timedOut = false;
        if (!sock.receiveBytes(block, n, timedOut, log, nullptr)) break;
        collected.append(block, n);
    }
    if (collected != body) std::abort();
    return 0;
}
