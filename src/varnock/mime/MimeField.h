#pragma once
// MimeField: one header field of a MIME part, an e-mail or an HTTP message. The value is held
// decoded: RFC 2047 words become UTF-8 text and folded lines are joined when the field is set or
// read. Encoding and folding happen only when the field is rendered.
//
// Rendering (render) writes "Name: value" for a charset: 7-bit values as they stand, folded
// after ';' and ',' of parameter and address lists and at blanks of long lines; other values as
// B or Q encoded words in the charset (B for the CJK, Thai, Arabic and Unicode pages), with the
// parameters of a Content-* value quoted and the angle-bracketed addresses of an address field
// left as they stand. Encoded words are cut at character boundaries, and a word of a form with
// shift states ends in its initial state (ContentCoding::encodeBWords).
//
// Safety: a field never writes a line break of its own into its value. CR and LF that reach a
// value (from an application or from a bare CR or LF in parsed text) become blanks, and folds
// are only ever written by the renderer, always followed by a blank or a tab, so a value can
// never start a new header field. Names set by applications must be RFC 5322 field names
// (isValidName); the header refuses others.
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

#include <memory>

namespace varnock {

class Charset;
class Cookie;

class MimeField : public VarnockObject {
public:
    MimeField() = default;
    ~MimeField() override = default;

    const char* getName() const { return m_name.getString(); }
    void getNameSb(StringBuffer& out) const { out.appendSb(m_name); }
    void getValue(StringBuffer& out) const { out.appendSb(m_value); }
    const StringBuffer& getValueSb() const { return m_value; }
    // Replaces the value as given (no decoding; CR and LF become blanks).
    void setValue(const char* text);
    // Case-insensitive comparison of the name.
    bool nameEquals(const char* text) const { return m_name.equalsIgnoreCase(text); }
    bool getNoFold() const { return m_noFold; }
    void setNoFold(bool on) { m_noFold = on; }

    // Name and value as given; encoded words of the value decoded to UTF-8, folds joined; noFold
    // for "user-agent", "accept" and "accept-charset".
    void set(const char* name, const char* value);
    // Reads "name: value" (a line of a header block, folds already joined); false without ':'.
    // Encoded words are decoded; in To, Cc and From the delimiters that decoded words yield are
    // kept out of the address syntax.
    bool loadFromLine(const char* line);

    // Name and value (noFold not copied).
    std::unique_ptr<MimeField> clone() const;
    // Name length + value length + 4.
    int getEstimatedSize() const
    {
        return static_cast<int>(m_name.getSize() + m_value.getSize() + 4);
    }

    // Appends "name: " and the value encoded for the charset, trimmed at both ends of out.
    void render(StringBuffer& out, const Charset& charset) const;
    // Fills the cookie from a Set-Cookie value (its version is kept).
    void toCookie(Cookie& cookie) const;

    // RFC 5322: one or more printable ASCII characters other than ':'.
    static bool isValidName(const char* name);

private:
    static void unfold(StringBuffer& value);
    void decodeAddressWords();

    bool m_noFold = false;
    StringBuffer m_name{16u};
    StringBuffer m_value{16u};
};

} // namespace varnock
