#pragma once
// The public Charset object: converts byte arrays, strings and files from a source charset
// (FromCharset) to a target charset (ToCharset) through the conversion engine with the object's
// error settings, checks data against a charset, and maps names to code pages. With SaveLast set,
// a conversion keeps a copy of its input and output, shown as quoted-printable or hex text.
//
// The conversions succeed when the output holds the converted text: characters that could not be
// converted are handled by ErrorAction (dropped, replaced by the error bytes, written as "&#x..;",
// converted to AltToCharset or passed as they are) and the log says that it happened
// ("Non-convertable characters may have been dropped or substituted"); they fail, with no output,
// when a charset is one the engine cannot convert.
//
// A file of 10,000,000 bytes or more is converted in pieces of 128,000 bytes; each piece is
// converted as part of the whole (ChunkedConverter), so characters and shift states that cross a
// piece boundary come out as they would in one piece, and a write that fails fails the call.
//
// The members that read and rewrite the charset of HTML documents (ConvertHtml, ConvertHtmlFile,
// GetHtmlCharset, GetHtmlFileCharset) belong with the HTML subsystem and are not here yet.

#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class EncodingConvert;
class XString;

class ClsCharset : public ClsBase {
public:
    // Inputs of this size or more are converted file to file in pieces.
    static constexpr u32 kStreamingThreshold = 10000000;
    static constexpr u32 kStreamingChunk = 128000;

    // From "utf-8" to "utf-8", error action 0, no alternate charset, no error bytes.
    ClsCharset();
    ~ClsCharset() override;

    // ---- Conversions
    // out = in converted from FromCharset to ToCharset. When FromCharset is an ASCII-based name
    // (as stored: "iso-2022-", "iso-8859-", "windows-" prefixes, "utf-8", "ascii", "us-ascii"),
    // input whose every odd byte is 0 is taken as UTF-16 text below U+0100 and squeezed to its
    // even bytes first. False, with out empty, when a charset cannot be converted.
    bool ConvertData(const DataBuffer& in, DataBuffer& out);
    // The text of the bytes in FromCharset, up to its first U+0000.
    bool ConvertToUnicodeX(const DataBuffer& in, XString& out);
    // out = the text converted to ToCharset.
    bool ConvertFromUnicode(XString& text, DataBuffer& out);
    // Writes the input file converted to ToCharset, after the byte-order mark of a Unicode target
    // (UTF-8, UTF-16 and UTF-32 in either order). False when the input cannot be read or the
    // output not written (the log says which). The output is written beside its name and takes
    // it only when it is whole, so a failure leaves what the name held; a device or a FIFO is
    // written in place.
    bool ConvertFileX(XString& inPath, XString& outPath);

    // ---- Checking
    // True when the data is well formed in the named charset and every character converts to
    // Unicode with the object's error settings: malformed UTF-8, UTF-16 (a lone surrogate, an odd
    // length), UTF-7 and UTF-32 (a value beyond U+10FFFF or a surrogate) fail.
    bool VerifyDataX(XString& charset, const DataBuffer& data);
    bool VerifyFileX(XString& charset, XString& path);

    // ---- Files of bytes
    bool ReadFileX(XString& path, DataBuffer& out);
    bool WriteFileX(XString& path, const DataBuffer& data);

    // ---- Names
    // The code page of the name (white space around it ignored); 0 for an unknown name.
    int CharsetToCodePageX(XString& name);
    // out = the canonical name of the code page; false, with out empty, for one without.
    bool CodePageToCharsetX(int codePage, XString& out);

    // ---- Properties (getters, and setters given a known name, leave the log alone)
    void get_FromCharsetX(XString& out);
    // Stores the name as given and its code page. An unknown name is refused: false, nothing
    // changed, and the log (cleared, as for a call of its own) says which name it was. Names are
    // those of Charset.h: the canonical and registered names and the everyday forms iconv and
    // Python take ("cp1251", "windows-1251", "win1251", "ms932", "windows-31j", "ibm850").
    bool put_FromCharsetX(XString& name);
    void get_ToCharsetX(XString& out);
    bool put_ToCharsetX(XString& name);
    // The canonical name of the alternate code page of error action 6, "" when none.
    void get_AltToCharsetX(XString& out);
    bool put_AltToCharsetX(XString& name);
    int get_ErrorAction();
    void put_ErrorAction(int action);
    bool get_SaveLast();
    void put_SaveLast(bool save);
    // The bytes written for an unconvertible character under error action 1 (at most 100 are
    // used): a copy of the bytes, or the text in the named charset (unknown: its UTF-16LE units).
    void put_DefaultBytes(const DataBuffer& bytes);
    void put_DefaultStringX(XString& text, XString& charset);
    // The last input and output (with SaveLast) as quoted-printable without soft line breaks, and
    // as hex pairs, a space after every second byte, a line break after every sixteenth.
    void get_LastInputAsQPX(XString& out);
    void get_LastOutputAsQPX(XString& out);
    void get_LastInputAsHexX(XString& out);
    void get_LastOutputAsHexX(XString& out);
    void get_VersionX(XString& out);

private:
    // A setter's refusal of a name it does not know, logged as a call of its own.
    bool refuseCharset(const char* method, XString& name);
    // A conversion after a refused name says, in its own log, which settings it used.
    void noteRefusedName();
    void applySettings(EncodingConvert& converter) const;
    bool fromCharsetIsAsciiBased() const;
    // Runs one in-memory conversion: out = data converted, with the failure lines logged; false
    // only when a charset cannot be converted.
    bool convertBuffer(int from, int to, const u8* data, u32 n, DataBuffer& out, bool logCharsets);
    bool convertWholeFile(XString& inPath, XString& outPath, const DataBuffer& mark);
    bool convertStreaming(XString& inPath, XString& outPath, u32 size, const DataBuffer& mark);
    void logSubstitution(bool logCharsets);
    bool verify(XString& charset, const DataBuffer& data);

    bool m_saveLast = false;
    // The last name a setter refused, until a setter takes one or a conversion has said so.
    StringBuffer m_refusedName;
    DataBuffer m_lastInput;
    DataBuffer m_lastOutput;
    StringBuffer m_toCharset;
    int m_toCodePage;
    StringBuffer m_fromCharset;
    int m_fromCodePage;
    int m_errorAction = 0;
    int m_altToCodePage = 0;
    DataBuffer m_defaultBytes;
};

} // namespace varnock
