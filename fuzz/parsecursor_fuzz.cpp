// The text cursor, the receive buffer and the CRLF line reader on arbitrary bytes. The first byte
// picks delimiters; the rest is the text, fed in one piece to the cursor and in uneven pieces to
// the buffers.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ParseBuffer.h>
#include <varnock/foundation/ParseEngine.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextLineBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

namespace {

void walkCursor(const DataBuffer& bytes, char delimiter)
{
    ParseEngine engine(bytes);
    StringBuffer out;
    // Every round either moves the cursor or stops at the end, so this cannot spin.
    for (int round = 0; !engine.atEnd() && round < 10000; ++round) {
        int before = engine.getPosition();
        switch (round % 8) {
        case 0:
            engine.captureToCharOutsideQuotes(delimiter, out);
            break;
        case 1:
            engine.captureToCharOutsideQuotes2(delimiter, out);
            break;
        case 2:
            engine.captureBalanced('(', ')', 1, out);
            break;
        case 3:
            engine.captureToNext7(" \t\r\n/>>", out);
            break;
        case 4:
            engine.seekCharBefore(delimiter, '>');
            break;
        case 5:
            engine.captureThroughSubstringNoCase("-->", out);
            break;
        case 6:
            engine.seekPastSubstring("\r\n");
            break;
        case 7:
            engine.skipChars4(' ', '\t', '\r', '\n');
            break;
        }
        if (engine.getPosition() < before ||
            engine.getPosition() > static_cast<int>(engine.getText().getSize()))
            std::abort();
        if (engine.getPosition() == before) engine.advance();
    }
    engine.removeCharFromHere(delimiter);
}

void feedBuffers(const uint8_t* data, size_t size)
{
    ParseBuffer buffer;
    TextLineBuffer lines;
    StringBuffer out;
    size_t offset = 0, step = 1;
    while (offset < size) {
        size_t n = step < size - offset ? step : size - offset;
        buffer.append(data + offset, static_cast<u32>(n));
        lines.appendBytes(data + offset, static_cast<u32>(n));
        offset += n;
        step = step * 3 % 97 + 1;
        while (buffer.extractThroughMatch("\r\n", 2, false, out)) {
        }
        buffer.extractThroughMatch("\r\n.\r\n", 5, true, out);
        while (lines.getLine(out, offset % 2 == 0)) {
        }
    }
    buffer.extractAll(out);
    if (buffer.getSize() != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const char delimiters[] = {';', ',', '=', '"', '\'', ' ', '\0', '>'};
    DataBuffer bytes;
    bytes.append(data + 1, static_cast<u32>(size - 1));
    walkCursor(bytes, delimiters[data[0] % sizeof delimiters]);
    feedBuffers(data + 1, size - 1);
    return 0;
}
