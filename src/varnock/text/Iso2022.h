#pragma once
// Japanese and Korean: the byte-level rewriters between the 7-bit mail encodings and the
// double-byte pages that carry them through the conversion engine.
//
//   ISO-2022-JP (50220-50222, all alike) <-> Shift-JIS (932)
//   ISO-2022-KR (50225)                  <-> EUC-KR (51949; 949 is accepted as input too)
//
// The conversion engine converts to the carrier page first, so a character the carrier lacks gets
// the error action there; what that action writes comes in as inserts (see Iso2022Insert).
//
// The rewriters are arithmetic apart from the half-width katakana rule and a few table lookups for
// characters the 7-bit form cannot carry as they stand.
//
// Decoding (7-bit -> carrier) never fails and never reads past its input:
// - Escape sequences are read by their ISO 2022 shape (ESC, any intermediate bytes 0x20-0x2F, one
//   final byte 0x30-0x7E); a sequence cut off at the end stops the decoding, unknown ones are
//   skipped. ISO-2022-JP: ESC $ @ and ESC $ B select JIS X 0208, ESC ( B and ESC ( J one-byte
//   text, ESC ( I and SO half-width katakana (SI leaves it); a designation of another two-byte set
//   (ESC $ A, ESC $ ( D, ...) makes its characters unconvertible (FF FF each, as below), and so
//   does the character after a single shift (ESC N, ESC O). ESC ( with any other final byte
//   designates some other one-byte set (an ISO 646 national variant, say): its text is read as
//   one-byte text, also when JIS X 0208 was in force before (letting the designation change
//   nothing would go on pairing its one-byte characters into wrong kanji). ISO-2022-KR: ESC $ ) C
//   is skipped, SO and SI shift to two-byte mode and back, and a shifted pair is a KS C 5601 code
//   only where EUC-KR defines one (the user-defined rows 0x49 and 0x7E give FF FF).
// - CR and LF always return to one-byte mode and are written.
// - In a two-byte mode, a control byte (below 0x21) is written as it is; a pair of bytes
//   0x21-0x7E is rewritten arithmetically. Any other byte cannot start or end a character there:
//   it is written as the bytes FF FF, which no carrier page defines, so the table stage reports one
//   unconvertible character and applies its error action. A character cut off at the end is
//   dropped.
// - In one-byte mode every other byte is written unchanged (8-bit bytes, which the 7-bit forms
//   do not have, are judged by the carrier page's table as stray 8-bit text: 932, or 949 for
//   Korean).
//
// Encoding (carrier -> 7-bit) writes only bytes below 0x80:
// - ISO-2022-JP: JIS X 0208 (and the special-symbol row at lead 0x87) through ESC $ B, one-byte
//   text after ESC ( B; half-width katakana become their full-width forms, with a following voicing
//   mark combined. An IBM extension character (leads 0xED, 0xEE, 0xFA-0xFC) is written as its JIS X
//   0208 equivalent where one exists. A user-defined character (leads 0xF0-0xF9), an extension
//   character without equivalent, a code 932 does not define and any byte that is not valid
//   Shift-JIS are unconvertible.
// - ISO-2022-KR: ESC $ ) C once at the start, KS C 5601 pairs (the codes EUC-KR defines) between SO
//   and SI. The extended-Hangul pairs and user-defined rows of 949 and lone 8-bit bytes are
//   unconvertible, so 949 and EUC-KR input give the same output.
// - An unconvertible character is dropped when no converter is given; with one, its error action
//   decides what is written (the replacement is itself rewritten, and whatever of it the 7-bit
//   form cannot carry is dropped: action 7 "bytes unchanged" therefore writes nothing). The
//   result is false when any character was unconvertible.
//
// Output is appended to the DataBuffer.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class EncodingConvert;

// Carrier text that stands before byte `offset` of the text being encoded (a substitution an
// error action made while the text was converted to the carrier page). It is rewritten on its own,
// so it never combines with the characters around it, and whatever of it the 7-bit form cannot
// carry is dropped; it never makes the result false.
struct Iso2022Insert {
    u32 offset;
    const u8* bytes;
    u32 length;
};

class Japanese {
public:
    Japanese() = default;
    virtual ~Japanese();

    void iso2022jpToShiftJis(const u8* data, u32 n, DataBuffer& out);
    // True when every character was carried (see above); conv, when given, supplies the error
    // action for the rest. inserts (insertCount of them, by rising offset) are written at their
    // places.
    bool shiftJisToIso2022jp(const u8* data, u32 n, DataBuffer& out,
                             EncodingConvert* conv = nullptr,
                             const Iso2022Insert* inserts = nullptr, u32 insertCount = 0);
    // Given a half-width katakana byte (0xA1-0xDF) in first, sets first and second to the lead
    // and trail of its full-width Shift-JIS form, combining the following byte (next, of which
    // remaining bytes are readable) when it is a voicing mark that applies; returns the number of
    // following bytes consumed (0 or 1). Another byte in first leaves both unchanged and gives 0.
    int halfwidthToFullwidth(const u8* next, u32 remaining, u32& first, u32& second);
};

class Korean {
public:
    Korean() = default;
    virtual ~Korean();

    void iso2022krToEucKr(const u8* data, u32 n, DataBuffer& out);
    // True when every character was carried (see above); conv, when given, supplies the error
    // action for the rest. inserts as for Japanese::shiftJisToIso2022jp.
    bool eucKrToIso2022kr(const u8* data, u32 n, DataBuffer& out, EncodingConvert* conv = nullptr,
                          const Iso2022Insert* inserts = nullptr, u32 insertCount = 0);
};

} // namespace varnock
