#pragma once
// ContentCoding: the Base64 (RFC 2045 alphabet, "=" padding) and quoted-printable codecs of the
// MIME transfer encodings.
//
// The encoders write one fixed layout; the decoders are lenient. Both Base64 decoders skip line
// breaks and blanks and stop at the first "=" or NUL; only the checked one rejects anything (a
// character outside the alphabet). The quoted-printable decoder accepts any input.
//
// Base64 runs on hot paths (MIME bodies, Zip, stored tables): encoding and decoding are a single
// table-driven pass over the input into output reserved up front.
//
// Results come as text appended to a caller's StringBuffer, as a new malloc'ed block that the
// caller frees (length through an out-parameter, a 0 byte after the data), or as a DataBuffer that
// takes such a block over.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class StringBuffer;

class ContentCoding {
public:
    static constexpr int kDefaultLineLength = 72;
    static constexpr int kMinLineLength = 10;
    // RFC 2045 allows quoted-printable lines of at most 76 characters.
    static constexpr int kMaxQpLineLength = 76;

    ContentCoding() = default;
    virtual ~ContentCoding() = default;

    // Output line length of the line-breaking encoders; values below 10 become 10.
    void setLineLength(int n) { m_lineLength = n > kMinLineLength ? n : kMinLineLength; }
    int getLineLength() const { return m_lineLength; }

    // ---- Base64 encoding
    // Appends Base64 in lines of the smallest multiple of 4 that is at least the line length,
    // each ended by CR LF; the output always ends with CR LF (and with an empty last line when
    // the input fills its last line exactly). Null data or n = 0 writes nothing.
    void encodeBase64(const void* data, u32 n, StringBuffer& out) const;
    // Appends the same characters on one line, with no CR or LF at all.
    void encodeBase64NoCrLf(const void* data, u32 n, StringBuffer& out) const;
    // One-line Base64 in a new NUL-terminated block of estimateBase64Size(n) bytes (free it with
    // free); *outLength = characters written. Null for null data, n = 0 or a null outLength.
    char* encodeBase64Alloc(const void* data, u32 n, u32* outLength) const;
    // The same text in a block of 5n/3 + 4 bytes.
    static char* encodeBase64AllocStatic(const void* data, u32 n, u32* outLength);
    // s + 2s / lineLength + 3 with s = (5n + 10) / 3: the room reserved before encoding.
    u32 estimateBase64Size(u32 n) const;

    // ---- Base64 decoding (a NUL or "=" ends the input; CR, LF, tab and space are skipped)
    // Decodes into a new block of 3n/4 + 4 bytes; *outLength = complete bytes. Any other byte
    // outside the alphabet fails the call: null and *ok = false. A null outLength gives null with
    // *ok = false; null text or n = 0 gives null with *outLength 0 and *ok = true.
    static u8* decodeBase64Checked(const char* text, u32 n, u32* outLength, bool* ok);
    // Decodes into a new block of 3n/4 + 8 bytes, never rejecting: bytes outside the alphabet
    // are passed over like white space. Null for a null outLength, null text or n = 0
    // (*outLength 0 when it can be set).
    static u8* decodeBase64(const char* text, u32 n, u32* outLength);
    // decodeBase64 of the whole NUL-terminated text, the bytes appended to out.
    static void appendBase64Decoded(StringBuffer& out, const char* text);
    // decodeBase64Checked; false with out unchanged when it rejects the text, else out takes the
    // result (empty input empties out) and the result is true.
    bool decodeBase64ToDataBuffer(const char* text, u32 n, DataBuffer& out) const;

    // ---- Quoted-printable
    // Appends quoted-printable text: soft breaks "=" CR LF keep every line, the "=" included,
    // within the line length (at most 76), a "." or "From " at the start of a line is escaped,
    // blanks before a line break or at the end are escaped, CR LF stays a line break, every other
    // unsafe byte is "=XX".
    void encodeQuotedPrintable(const void* data, u32 n, StringBuffer& out) const;
    // The same escapes without any soft break: a diagnostic view of bytes, not a MIME body.
    static void encodeQuotedPrintableUnbroken(const void* data, u32 n, StringBuffer& out);
    // Decodes into a new NUL-terminated block; *outLength = decoded bytes. The input ends at its
    // first NUL; null text, n = 0, an empty result of that cut, or a null outLength give null.
    // "=" with two hex digits (either case) gives that byte; a malformed "=" sequence is kept as
    // it stands; a soft break joins lines; hard breaks come out as CR LF; trailing blanks of a
    // line are dropped; all other bytes, 8-bit ones included, are kept as they are.
    static u8* decodeQuotedPrintable(const char* text, u32 n, u32* outLength);
    // decodeQuotedPrintable; false with out unchanged when it gives null, else out takes the block.
    static bool decodeQuotedPrintableToDataBuffer(const char* text, u32 n, DataBuffer& out);

private:
    int m_lineLength = kDefaultLineLength;
};

} // namespace varnock
