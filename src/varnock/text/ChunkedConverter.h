#pragma once
// ChunkedConverter: converts a text that arrives in pieces (a file read in chunks) so that the
// output is what converting the whole text at once would give.
//
// A piece boundary may fall inside a character, inside a UTF-7 base64 run or inside an ISO-2022
// line in two-byte mode. So each piece is converted only up to the last point where the engine can
// resume (EncodingConvert::resumableLength) and the rest is kept and put before the next piece.
// The engine takes a byte-order mark off the start of every conversion: a later piece of a
// Unicode source gets the source's mark put before it, so that a genuine U+FEFF that happens to
// open a piece is kept. A target with shift states (ISO-2022, UTF-7) returns to its initial state
// at the end of every piece: the same text, with a few more shift sequences. An ISO-2022-KR target
// writes its designator once, at the start.
//
// The error settings are those of the converter handed in, which must outlive this object.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class EncodingConvert;

class ChunkedConverter {
public:
    ChunkedConverter(EncodingConvert& converter, int fromCodePage, int toCodePage);

    // Appends to out the conversion of what of the text can be converted now; last says that no
    // piece follows, and then everything left is converted. False when characters could not be
    // converted (as EncodingConvert::convert reports it); lastFailureIsUnconvertible and
    // lastFailureText of the converter tell more.
    bool convert(const u8* data, u32 n, bool last, DataBuffer& out);
    // Bytes kept for the next piece.
    u32 pendingSize() const { return m_pending.getSize(); }

private:
    EncodingConvert& m_converter;
    int m_from;
    int m_to;
    // The source as it is read: a UTF-16 text's own mark decides its byte order.
    int m_readAs;
    DataBuffer m_pending;
    bool m_started = false;
};

} // namespace varnock
