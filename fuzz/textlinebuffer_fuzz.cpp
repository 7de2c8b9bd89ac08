// The CRLF line reader fed arbitrary bytes in pieces of fuzzer-chosen sizes: every byte comes out
// exactly once and in order (lines plus what is still pending), every line is cut at the first
// CR LF after the previous one, and the pending count matches.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextLineBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // Header: the piece-size seed, whether lines keep their CR LF, how often the body repeats.
    const unsigned seed = data[0];
    const bool keepCrlf = data[1] & 1;
    // The body is repeated so the stream passes the point where consumed lines are compacted.
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string input;
    for (int i = 0; i <= (data[1] >> 1) % 16; ++i)
        input += body;

    TextLineBuffer lines;
    StringBuffer line;
    std::string handedOut; // every line as it would stand in the stream
    size_t offset = 0;
    unsigned step = seed % 64 + 1;
    while (offset < input.size()) {
        size_t n = step < input.size() - offset ? step : input.size() - offset;
        lines.appendBytes(input.data() + offset, static_cast<u32>(n));
        offset += n;
        step = (step * 7 + seed) % 300 + 1;
        while (lines.getLine(line, keepCrlf)) {
            std::string got(line.getString(), line.getSize());
            std::string body = keepCrlf ? got : got + "\r\n";
            // A line holds no CR LF before its end.
            if (body.size() < 2 || body.find("\r\n") != body.size() - 2) std::abort();
            handedOut += body;
            if (handedOut.size() > offset) std::abort();
        }
        // Whatever stays pending holds no complete line.
        std::string pending = input.substr(handedOut.size(), offset - handedOut.size());
        if (pending.find("\r\n") != std::string::npos) std::abort();
        if (lines.pendingSize() != pending.size()) std::abort();
    }
    if (input.compare(0, handedOut.size(), handedOut) != 0) std::abort();
    // A failed read leaves the buffer as it was.
    StringBuffer untouched("keep");
    if (lines.getLine(untouched, keepCrlf) || std::string(untouched.getString()) != "keep")
        std::abort();
    return 0;
}
