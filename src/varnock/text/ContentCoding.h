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
// RFC 2047 encoded words ("=?" charset "?B?" or "?Q?" text "?=") for mail header fields are in
// ContentCoding_words.cpp: writing one word, splitting long text into words of whole characters
// on folded lines, and finding and decoding the words inside header text.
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

    // ---- RFC 2047 encoded words (ContentCoding_words.cpp)
    // The most characters one encoded word may have, delimiters and charset included.
    static constexpr u32 kMaxEncodedWordLength = 75;
    // Q text of the bytes: letters, digits and "!*+-/" as they are, a space as "_", every other
    // byte "=XX" (upper-case hex). This is the set RFC 2047 allows inside a phrase, so a word is
    // safe in every part of a header. A new NUL-terminated block (free it with free), *outLength
    // = characters; null for null data, n = 0 or a null outLength (*outLength 0 when it can be).
    static char* encodeQ(const void* data, u32 n, u32* outLength);
    // Decodes Q text (n below 1: NUL-terminated) into a new NUL-terminated block of n + 1 bytes;
    // *outLength (when given) = bytes written. "_" is a space, "=" with two hex digits (either
    // case) that byte; another "=" is kept; the bytes 33-126 other than "=", "?" and "_" and
    // 160-255 are kept; control bytes, space, "?" and 127-159 are dropped. Null text or empty
    // text: null.
    static u8* decodeQ(const char* text, int n, u32* outLength);
    // Appends one word "=?" charset "?B?" Base64 "?=" / "?Q?" Q text "?="; nothing unless data,
    // charset and n > 0 are there. One word whatever its length (for callers that carry raw bytes
    // in a single word, such as the "8bit" words of XML forms).
    static void encodeBWord(const void* data, u32 n, const char* charset, StringBuffer& out);
    static void encodeQWord(const void* data, u32 n, const char* charset, StringBuffer& out);
    // Appends the data as B (Q) words folded with CR LF TAB between them. Short data (below 24
    // (35) bytes) whose word fits in 75 characters is one word; otherwise the text, read in the
    // charset's code page (UTF-8 for an unknown label), is cut into pieces of whole characters,
    // at most 12 (17) UTF-16 units each and each word at most 75 characters (a single character
    // whose word cannot fit is a word of its own), and every piece is written back in the code
    // page under the caller's label (in a form with shift states, ISO-2022 or UTF-7, each word
    // then ends in the initial state). Bytes the code page cannot read, or cannot write back as
    // they were (in a form with shift states: as the same characters), are not lost: such data is
    // cut into pieces of bytes instead.
    void encodeBWords(const void* data, u32 n, const char* charset, StringBuffer& out) const;
    void encodeQWords(const void* data, u32 n, const char* charset, StringBuffer& out) const;
    // Appends the data unchanged when it is printable ASCII without CR or LF that looks encoded
    // already ("?Q?" or "?B?" in either case within its first 100 bytes); otherwise as one B
    // word for the CJK, Thai, Turkish and Arabic charsets and one Q word for the others, split
    // like encodeBWords into words of at most 75 characters separated by a space when one word
    // would be longer. Never folds. A null charset with a Q word writes nothing.
    void encodeRfc2047(const void* data, u32 n, const char* charset, StringBuffer& out) const;
    // Replaces every encoded word of the text by its content in UTF-8 (converted from its
    // charset; "8bit" is read as UTF-8, an unknown charset keeps the bytes). Adjacent words in one
    // charset are joined before conversion (a character split across them survives) and the white
    // space between adjacent words is dropped; all other text is kept as it stands. A malformed
    // word (no "?=", an encoding other than B or Q, an empty or blank charset, a line break
    // inside) is kept as literal text and decoding goes on after its "=?".
    void decodeRfc2047ToUtf8(StringBuffer& text) const;
    // Appends the text to out with every encoded word replaced by its decoded bytes, without any
    // charset conversion; the rules of decodeRfc2047ToUtf8 otherwise.
    void decodeRfc2047Raw(const StringBuffer& in, DataBuffer& out) const;
    // decodeRfc2047ToUtf8 for address lists: decoded text never adds address delimiters. Each
    // ",", "<", ">", "@", double quote and ";" that a decoded word yields is written as
    // "_COMMA_", "_LT_", "_GT_", "_AT_", "_QUOTE_" or "_SEMICOLON_"; *protectedAny (set false
    // first) becomes true when any was. restoreAddressDelimiters turns them back, for the display
    // names once the list is parsed.
    void decodeRfc2047Addresses(StringBuffer& text, bool* protectedAny) const;
    static void restoreAddressDelimiters(StringBuffer& text);

private:
    int m_lineLength = kDefaultLineLength;
};

} // namespace varnock
