#pragma once
// EncodingConvert: converts a byte string from one code page to another and appends the result to
// a DataBuffer. Every change of a text's encoding in the library goes through it; it uses only
// the library's own tables (CodePageTables) and codecs (EncodingUtf8, Utf7), never a platform
// conversion service.
//
// Code pages: 1200 UTF-16LE, 1201 UTF-16BE, 65000 UTF-7, 65001 UTF-8, 65005 UTF-32LE,
// 65006 UTF-32BE, 50220-50222 ISO-2022-JP (carried as 932), 50225 ISO-2022-KR (carried as 51949),
// and the 103 table-driven pages of CodePageTables. Any other number is unsupported; a target of 0
// means "no conversion".
//
// Design. Every conversion is a decode stage (source -> UTF-16LE) followed by an encode stage
// (UTF-16LE -> target); Unicode-to-Unicode routes touch no table, and a stage that is the identity
// is skipped. What an error action writes for an unconvertible source character during the decode
// stage of a two-stage route is kept out of band (a list of (unit offset, bytes) records beside
// the intermediate UTF-16 text), and the encode stage copies those bytes to the output verbatim at
// their position. The intermediate text therefore always stays a clean sequence of 2-byte units,
// whatever the length of the substitution.
//
// The reference text of action 2 ("&#x" hex ";") is characters, so it is written in the form of
// the output (units in UTF-16 and UTF-32, base64 runs in UTF-7, the page's own codes in EBCDIC);
// default bytes (action 1) and passed bytes (action 7) are written exactly as they are. Towards
// UTF-16BE too they stand whole between the units of the output: exchanging the bytes of every
// pair of the finished UTF-16LE output instead would pull a passed byte (or
// an odd number of default bytes) into the next unit, turn every later character into another
// and drop the last byte.
//
// ISO-2022-JP and ISO-2022-KR are carried through Shift_JIS and EUC-KR by the rewriters of
// "text/Iso2022.h" (classes Japanese and Korean). Being 7-bit, those targets take
// what an error action writes on its own terms: default bytes are read as carrier text, text of
// the alternate page only when that page is the carrier or the text is 7-bit, and the bytes of
// an unconvertible character (action 7) not at all.
//
// Supplementary characters travel as surrogate pairs in UTF-16 and as 4-byte sequences in UTF-8
// and single 4-byte values in UTF-32. A lone surrogate in UTF-16 input and malformed UTF-8 input
// (overlong forms, encoded surrogates, values above U+10FFFF, cut-off sequences) are unconvertible
// characters: the error action decides what is written, and the result is false. No route writes
// CESU-8 or a lone surrogate as if it were valid output.
//
// Fast paths: every loop converts the common characters in a fast run (runs of ASCII many bytes
// at a time on the pages that pass ASCII, every other character by one array index, output
// written into room taken once per block) and hands each other character to a careful path
// that writes exactly what it always did; see EncodingConvert_tables.cpp.
//
// A converter is a small object made on the stack for one task; the tables are shared by the
// whole process and loaded once, safely from several threads. One converter is used by one thread
// at a time. Nothing is logged; callers log (lastFailureText says why a call failed).
//
// Sources: the entry points and the routes in EncodingConvert.cpp, the ISO-2022 routes in
// EncodingConvert_iso2022.cpp, the points where a text may be cut into pieces in
// EncodingConvert_pieces.cpp, the table loops in EncodingConvert_tables.cpp, the Unicode forms in
// EncodingConvert_unicode.cpp and the error handlers in EncodingConvert_unconvertible.cpp; the
// output writer is ConvertWriter, the direct arrays over the tables CodePageArrays, and the
// out-of-band record of substitutions SubstitutionList.

#include <varnock/platform/Types.h>
#include <varnock/text/SubstitutionList.h>

namespace varnock {

class DataBuffer;
class EncodingBase;
class HashConvert;
class UnicodeLookup;
class Utf7Encoder;

class EncodingConvert {
public:
    // What is written for an unconvertible character (errorAction).
    static constexpr int kActionDrop = 0;         // nothing
    static constexpr int kActionDefaultBytes = 1; // the default bytes
    static constexpr int kActionHexEntity = 2;    // "&#x" + hex of the character's bytes + ";"
    static constexpr int kActionAltCodePage = 6;  // the character in the alternate code page
    static constexpr int kActionPassBytes = 7;    // the character's bytes unchanged
    static constexpr int kMaxDefaultBytes = 100;

    // All settings 0: action 0, no alternate page, no default bytes.
    EncodingConvert();
    virtual ~EncodingConvert();

    // ---- Settings (persist across conversions on one object)
    void setErrorAction(int action) { m_errorAction = action; }
    int getErrorAction() const { return m_errorAction; }
    // The page of action 6; 0 means the target page of the conversion.
    void setAltCodePage(int codePage) { m_altCodePage = codePage; }
    int getAltCodePage() const { return m_altCodePage; }
    // Keeps the first min(n, 100) bytes as the replacement of action 1; n below 1 keeps none.
    void setDefaultBytes(const u8* bytes, int n);
    int getDefaultByteCount() const { return m_defaultByteCount; }
    const u8* getDefaultBytes() const { return m_defaultBytes; }

    // ---- Conversions (append to out; true when every character was converted)
    // The main entry. A target of 0 or equal to the source copies the input unchanged (marks
    // included). An unsupported page on either side: false, nothing written. Unconvertible or
    // malformed characters: false, and out holds everything converted plus what the error action
    // wrote for the rest.
    bool convert(int fromCodePage, int toCodePage, const u8* data, u32 n, DataBuffer& out);
    // convert with the process's ANSI code page as the source / the target.
    bool convertFromAnsi(int toCodePage, const u8* data, u32 n, DataBuffer& out);
    bool convertToAnsi(int fromCodePage, const u8* data, u32 n, DataBuffer& out);
    // convert with charset names (Charset::nameToCodePage); an unknown name: false, nothing
    // written.
    bool convertCharsets(const char* fromCharset, const char* toCharset, const u8* data, u32 n,
                         DataBuffer& out);
    bool convertFromCharset(const char* fromCharset, int toCodePage, const u8* data, u32 n,
                            DataBuffer& out);
    bool convertToCharset(int fromCodePage, const char* toCharset, const u8* data, u32 n,
                          DataBuffer& out);
    // The route through UTF-16 that convert uses (byte-order marks of Unicode sources are taken
    // off first); also called by the error actions for one character.
    bool convertViaUnicode(int fromCodePage, int toCodePage, const u8* data, u32 n,
                           DataBuffer& out);

    // Whether the engine converts the page (as source and as target).
    static bool isSupportedCodePage(int codePage);
    // For text converted in pieces (ChunkedConverter): how many bytes from the start of data a
    // conversion from the page may take, leaving the rest for the next piece, so that the pieces
    // convert as the whole text would. That is the data up to the last point where a character
    // ends and the source is in its initial shift state: an incomplete multi-byte character, an
    // unclosed UTF-7 run, the rest of an ISO-2022 line and a run of Mac Arabic right-to-left
    // forms are left over. Can be 0.
    static u32 resumableLength(int codePage, const u8* data, u32 n);
    // Whether the last call failed only because characters could not be converted (the output
    // then holds everything else, with what the error action wrote for them).
    bool lastFailureIsUnconvertible() const;
    // Why the last conversion on this object returned false ("" after a success): a fixed text
    // for callers to put into their log.
    const char* lastFailureText() const { return m_failureText; }

    // ---- Workers (UTF-16LE <-> one side), also usable on their own
    // UTF-16LE to a table-driven page; false with nothing written for another page.
    bool utf16ToCodePage(int codePage, const u8* data, u32 n, DataBuffer& out);
    // A table-driven page to UTF-16LE; false with nothing written for another page.
    bool codePageToUtf16(int codePage, const u8* data, u32 n, DataBuffer& out);
    // UTF-16LE through a from-Unicode map.
    bool utf16ToTable(const HashConvert* map, const u8* data, u32 n, DataBuffer& out);
    // Code-page bytes through a to-Unicode map.
    bool singleByteToUtf16(const UnicodeLookup* lookup, const u8* data, u32 n, DataBuffer& out);
    bool multiByteToUtf16(const HashConvert* map, const u8* data, u32 n, DataBuffer& out);
    // The same through single-character codecs (the process-wide UTF-8 codec in practice).
    bool codecToUtf16(EncodingBase* codec, const u8* data, u32 n, DataBuffer& out);
    bool utf16ToCodec(EncodingBase* codec, const u8* data, u32 n, DataBuffer& out);
    bool codecToCodec(EncodingBase* decoder, EncodingBase* encoder, const u8* data, u32 n,
                      DataBuffer& out);

    // ---- Error handlers (write what the action says for one unconvertible character)
    // One UTF-16LE unit (2 bytes, or 4 for a surrogate pair given as unitBytes = 4).
    void unconvertibleUnit(const u8* unit, DataBuffer& out, int unitBytes = 2);
    // One source byte.
    void unconvertibleByte(const u8* p, DataBuffer& out);
    // Two source bytes of a double-byte page; returns the bytes consumed (1 or 2).
    int unconvertibleDoubleByte(const u8* p, u32 remaining, DataBuffer& out);
    // One UTF-8 sequence; returns its length (utf8SequenceLength).
    int unconvertibleSequence(const u8* p, u32 remaining, DataBuffer& out);
    // Every byte as two upper-case hex digits, in the order they stand.
    static void appendHex(const u8* bytes, int n, DataBuffer& out);

    // ---- State of the conversion under way (read by the error actions)
    int getFromCodePage() const { return m_fromCodePage; }
    int getToCodePage() const { return m_toCodePage; }

private:
    // The failure texts, each one array, so that a failure is known by its address.
    static const char kTextUnsupported[];
    static const char kTextUnknownName[];
    static const char kTextUnconvertible[];
    static const char kTextNoMemory[];

    // Where the error handlers write, and in which form a reference text ("&#x..;") goes.
    enum class Sink : u8 {
        Bytes,        // final output of a byte-oriented target: the text as ASCII bytes
        Utf16Le,      // final UTF-16LE output: the text as units, other bytes as they are
        Intermediate, // intermediate UTF-16LE: the text as units, other bytes out of band
        Utf16Be,
        Utf32Le,
        Utf32Be,
        Utf7, // through m_utf7
    };

    class NestedScope;

    // The UTF-16-producing workers called on their own (not from a route, which chooses the
    // sink) write a reference text as UTF-16 units like the routes to UTF-16 do.
    class Utf16OutputScope {
    public:
        explicit Utf16OutputScope(EncodingConvert& c) : m_c(c), m_saved(c.m_sink)
        {
            if (c.m_sink == Sink::Bytes) c.m_sink = Sink::Utf16Le;
        }
        ~Utf16OutputScope() { m_c.m_sink = m_saved; }
        Utf16OutputScope(const Utf16OutputScope&) = delete;
        Utf16OutputScope& operator=(const Utf16OutputScope&) = delete;

    private:
        EncodingConvert& m_c;
        Sink m_saved;
    };

    // ---- Routes (EncodingConvert.cpp; the ISO-2022 ones in EncodingConvert_iso2022.cpp)
    bool routeViaUnicode(int from, int to, const u8* data, u32 n, DataBuffer& out);
    bool convertIso2022Source(int from, int to, const u8* data, u32 n, DataBuffer& out);
    bool convertIso2022Target(int from, int to, const u8* data, u32 n, DataBuffer& out);
    bool decodeToUtf16(int from, const u8* data, u32 n, DataBuffer& out);
    bool encodeFromUtf16(int to, const u8* data, u32 n, DataBuffer& out);
    // Two stages through UTF-16LE: the decode stage runs between enterFirstStage and
    // enterSecondStage and fills the intermediate text, with the substitutions it makes recorded
    // beside it; the encode stage runs after enterSecondStage and puts them in at their places;
    // leaveStages writes the ones left at the end to out.
    void enterFirstStage();
    void enterSecondStage();
    void leaveStages(DataBuffer& out);

    // ---- Unicode forms (EncodingConvert_unicode.cpp)
    bool utf16ToUnicodeForm(int to, const u8* data, u32 n, DataBuffer& out);
    bool utf16ToUtf7(const u8* data, u32 n, DataBuffer& out);
    bool utf16CheckedToUtf16(bool bigEndian, const u8* data, u32 n, DataBuffer& out);
    bool utf32ToUtf16(bool bigEndian, const u8* data, u32 n, DataBuffer& out);
    bool utf7ToUtf16(const u8* data, u32 n, DataBuffer& out);

    // ---- Table loops (EncodingConvert_tables.cpp)
    template <class Lookup>
    bool encodeTable(const Lookup& lookup, const u8* data, u32 n, DataBuffer& out);
    // A single-byte page through its units (UTF-16LE) or its UTF-8 sequences, with what is
    // known of the page: whether it passes ASCII, whether it defines every byte.
    template <bool ToUtf8>
    bool decodeSingleByte(const u16* units, const u32* utf8, bool passAscii, bool definesEveryByte,
                          const u8* data, u32 n, DataBuffer& out);
    template <bool ToUtf8, class Lookup>
    bool decodeMultiByte(int codePage, const Lookup& lookup, const u8* data, u32 n,
                         DataBuffer& out);
    static u32 doubleByteResumableLength(int codePage, const u8* data, u32 n);
    // One-pass routes between a table-driven page and UTF-8, with the output of the two stages.
    bool codePageToUtf8(int codePage, const u8* data, u32 n, DataBuffer& out);
    bool utf8ToCodePage(int codePage, const u8* data, u32 n, DataBuffer& out);

    // ---- Unconvertible characters (EncodingConvert_unconvertible.cpp)
    void unitNotEncodable(const u8* unit, int unitBytes, DataBuffer& out);
    void substitute(const u8* bytes, u32 n, int sourcePage, bool altAllowed, DataBuffer& out);
    void writeRaw(const u8* bytes, u32 n, DataBuffer& out);
    void writeReference(const u8* bytes, u32 n, DataBuffer& out);
    void writeText(const char* text, u32 n, DataBuffer& out);
    bool convertNested(int from, int to, const u8* data, u32 n, DataBuffer& out);
    // Copies every recorded substitution placed at or before unitOffset to out.
    void flushSubstitutions(u32 unitOffset, DataBuffer& out);
    u32 nextSubstitutionOffset() const;

    void fail(const char* text);
    // ok, unless the output could not grow: then the out-of-memory failure and false.
    bool outcome(bool ok, bool outOfMemory);

    int m_errorAction = 0;
    int m_altCodePage = 0;
    int m_defaultByteCount = 0;
    u8 m_defaultBytes[kMaxDefaultBytes] = {};
    int m_fromCodePage = 0;
    int m_toCodePage = 0;
    u8 m_markUnconvertible = 0;
    u8 m_secondStage = 0;

    Sink m_sink = Sink::Bytes;
    Utf7Encoder* m_utf7 = nullptr;
    // Substitutions of the two-stage conversion under way, in output order.
    SubstitutionList m_substitutions;
    const char* m_failureText = "";
    // While text is converted to the carrier page of an ISO-2022 target: that buffer, and the
    // substitutions made into it, kept apart so that the rewriter never reads them as carrier
    // text (offsets into the carrier text).
    DataBuffer* m_carrierOut = nullptr;
    SubstitutionList m_carrierSubstitutions;
};

} // namespace varnock
