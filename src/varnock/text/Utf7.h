#pragma once
// Utf7 and ModifiedUtf7: the UTF-7 codec (RFC 2152) and its IMAP variant for mailbox names
// (RFC 3501 section 5.1.3), between UTF-16LE and 7-bit text.
//
// UTF-7 writes the letters, digits, ' ( ) , - . / : ? and space, tab, CR, LF as themselves and
// everything else in base64 runs opened by "+" and always closed by "-"; "+" itself is "+-".
// The IMAP form writes every printable ASCII character except "&" as itself, opens runs with "&"
// ("&-" is "&") and uses "," in place of "/". The alphabets and must-shift flags are built once
// per process, safely from several threads.
//
// Decoders go on to the end of the input and return false when it was not well formed: a byte
// above 0x7F, an empty run, leftover bits that are not zero or that make a whole base64 digit.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;

// Incremental encoder: units and raw bytes in output order; raw bytes close an open run first.
class Utf7Encoder {
public:
    Utf7Encoder(bool imap, DataBuffer& out);
    void putUnit(u16 unit);
    void putRaw(const u8* bytes, u32 n);
    // Closes an open run; call once at the end.
    void finish();

private:
    void closeRun();

    DataBuffer& m_out;
    bool m_imap;
    const char* m_alphabet;
    const u8* m_mustShift;
    bool m_inRun = false;
    u32 m_bits = 0;
    int m_bitCount = 0;
};

class Utf7 {
public:
    // UTF-16LE to UTF-7, appended. A final odd byte is ignored and a leading U+FEFF dropped.
    // Always true.
    static bool encode(const DataBuffer& utf16le, DataBuffer& out);
    // UTF-7 to UTF-16LE, appended; false when the input was not well formed (all of it is
    // still decoded).
    static bool decode(const DataBuffer& utf7, DataBuffer& utf16leOut);
    static bool decodeBytes(const u8* p, u32 n, DataBuffer& utf16leOut);
};

class ModifiedUtf7 {
public:
    static bool encode(const DataBuffer& utf16le, DataBuffer& out);
    static bool decode(const DataBuffer& text, DataBuffer& utf16leOut);
    static bool decodeBytes(const u8* p, u32 n, DataBuffer& utf16leOut);
};

} // namespace varnock
