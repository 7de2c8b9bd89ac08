// The Mime object's header fields, content properties and bodies, and the file-part builder that
// gives a body from a file its media type, charset and transfer encoding.
#include <varnock/mime/ClsMime.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/text/Charset.h>
#include <varnock/text/HtmlHelp.h>

#include <cstring>

namespace varnock {

namespace {

// SetHeaderField and AddHeaderField share this text, so both report a refused name in the same
// words; the name itself follows in the log as an entry of its own.
constexpr const char* kInvalidName =
    "The header field name is not an RFC 5322 field name (printable "
    "ASCII without ':' or blanks); nothing was set.";

// Folds ASCII letters only and doesn't depend on the C locale. The end of text is tested before
// the letters, so a text shorter than the prefix gives false and is not read past its NUL:
// "Text/HTML" begins with "text/", while "text" fails at the fifth character. An empty prefix
// matches.
bool beginsNoCase(const char* text, const char* prefix)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (; *prefix; ++prefix, ++text)
        if (*text == '\0' || lower(*text) != lower(*prefix)) return false;
    return true;
}

// Where the first occurrence of needle (any case) begins in data, or -1.
long findNoCase(const DataBuffer& data, const char* needle, u32 from)
{
    const u32 n = static_cast<u32>(strlen(needle));
    const char* bytes = reinterpret_cast<const char*>(data.getData2());
    // The size test comes first because both sizes are unsigned: with 3 bytes of data and a needle
    // of 5, getSize() - n would wrap round to a huge number. A from beyond the last possible start
    // runs no pass and gives -1.
    for (u32 i = from; n <= data.getSize() && i <= data.getSize() - n; ++i) {
        u32 k = 0;
        // Setting bit 0x20 folds upper-case ASCII letters to lower case ('E' is 0x45, 'e' is 0x65,
        // both give 0x65). The data may hold NUL bytes, so the comparison goes by length and not
        // by a C string function.
        while (k < n && (bytes[i + k] | 0x20) == (needle[k] | 0x20))
            ++k;
        if (k == n) return static_cast<long>(i);
    }
    return -1;
}

// The charset an XML declaration names ("<?xml ... encoding="), lower-cased; empty when none.
// The name may be quoted with either quote character, as XML allows.
void xmlDeclaredEncoding(const DataBuffer& data, StringBuffer& out)
{
    const long decl = findNoCase(data, "<?xml", 0);
    if (decl < 0) return;
    const long enc = findNoCase(data, "encoding=", static_cast<u32>(decl));
    if (enc < 0) return;
    const char* p = reinterpret_cast<const char*>(data.getData2());
    // 9 is the length of "encoding=". If that is found at offset 20, i starts at 29 on the opening
    // quote and moves on to 30; a name of ten characters such as ISO-8859-1 then ends at the
    // closing quote at 40 and comes out as iso-8859-1. Both loops also stop at the end of the
    // data, so a text cut off after the '=' yields an empty name.
    u32 i = static_cast<u32>(enc) + 9;
    const u32 end = data.getSize();
    const auto skipped = [](char c) {
        return c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (i < end && skipped(p[i]))
        ++i;
    const u32 start = i;
    while (i < end && p[i] != '\0' && !skipped(p[i]))
        ++i;
    out.appendN(p + start, static_cast<int>(i - start));
    out.toLowerCaseAscii();
}

// The text after the last '\', else after the last '/', else the whole path.
const char* fileNameOf(const char* path)
{
    const char* back = strrchr(path, '\\');
    if (back) return back + 1;
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A body set from text is labelled 7bit only when it is 7-bit; 8-bit text goes out
// quoted-printable rather than under a label that says it holds none.
void labelTextEncoding(MimeMessage2& part)
{
    // An encoding already on the part is kept, so an application can choose base64 before it sets
    // the text. The choice below reads the stored body, so callers must store the body before they
    // call this.
    if (part.getTransferEncodingStr()[0] != '\0') return;
    part.setTransferEncoding(part.getBodyData().is7bit() ? "7bit" : "quoted-printable");
}

} // namespace

// ---- The file-part builder

bool ClsMime::buildPartFromFile(const char* utf8Path, MimeMessage2& part, bool asAttachment)
{
    DataBuffer data;
    // The file is read before the part is touched, so a file that cannot be read leaves the part
    // as it was.
    if (!data.loadFileUtf8(utf8Path, &m_log)) return false;

    StringBuffer mediaType("application/octet-stream");
    // A path without a dot, or one that ends in a dot, keeps application/octet-stream.
    const char* dot = strrchr(utf8Path, '.');
    if (dot && dot[1] != '\0') mediaType.setString(MimeMessage2::contentTypeFromExtension(dot + 1));
    const char* fileName = fileNameOf(utf8Path);

    StringBuffer encoding("base64");
    StringBuffer charset;
    StringBuffer disposition;
    part.getDisposition(disposition);
    disposition.trimWhitespace();
    const bool text = beginsNoCase(mediaType.getString(), "text/");
    // Text gets a disposition only when it is wanted as an attachment; every other type gets one.
    // SetBodyFromFileX passes false, so through it a text/plain file adds no disposition, while an
    // image/png file does.
    bool setDisposition = !text || asAttachment;
    if (text) {
        // Text starts from the charset the part already has. For other types charset stays empty,
        // and that empty name is what setCharsetName receives below.
        charset.setString(part.getCharsetName());
        encoding.setString("7bit");
        // One byte of 0x7F or above rules out 7bit, so the scan ends at the first; DEL (0x7F)
        // itself counts as such a byte.
        for (u32 i = 0; i < data.getSize(); ++i)
            if (data.getData2()[i] >= 0x7F) {
                encoding.setString("quoted-printable");
                break;
            }
        // An XML text says itself how its bytes are encoded, so a declared charset takes
        // precedence over the one the part had before.
        if (mediaType.equalsIgnoreCase("text/xml")) {
            StringBuffer declared;
            xmlDeclaredEncoding(data, declared);
            if (declared.getSize() != 0) charset.setStringSb(declared);
        }
    }
    if (setDisposition) {
        // A disposition the part already has, such as "inline", is kept and only receives the new
        // file name.
        if (disposition.getSize() == 0) disposition.setString("attachment");
        part.setContentDisposition(disposition.getString(), fileName);
    }

    part.setContentType(mediaType.getString());
    part.setTransferEncoding(encoding.getString());
    part.setCharsetName(charset.getString());
    // The part may have held other content before, for example a multipart with its boundary.
    // These parameters say nothing about a body read from a file, so they are emptied.
    part.setBoundary("");
    part.setProtocol("");
    part.setMicalg("");
    part.setName("");
    // The name parameter is given to attachments and to image, video and audio files. An
    // application/pdf file set with asAttachment false has its file name in the disposition only.
    if (asAttachment || beginsNoCase(mediaType.getString(), "image/") ||
        beginsNoCase(mediaType.getString(), "video/") ||
        beginsNoCase(mediaType.getString(), "audio/"))
        part.setName(fileName);

    // Looked up only now, because an XML declaration may have replaced the name above; the body
    // must be stored under the same charset the part is labelled with.
    Charset cs;
    cs.setByName(charset.getString());
    part.setBodyFromBytes(data.getData2(), data.getSize(), cs, 0, text);
    return true;
}

// ---- Header fields

bool ClsMime::GetHeaderFieldX(XString& name, XString& out)
{
    CallFrame frame(*this, "GetHeaderField");
    return frame.run(false, [&] {
        out.clear();
        StringBuffer value;
        // The result of the lookup is not examined: a field that does not exist gives true and an
        // empty out, just as a field with an empty value does.
        current().getHeaderField(name.getUtf8(), value);
        out.setFromUtf8(value.getString());
        return true;
    });
}

bool ClsMime::GetHeaderField(const char* name, StringBuffer& out)
{
    CallFrame frame(*this, "GetHeaderField");
    return frame.run(false, [&] {
        out.clear();
        current().getHeaderField(name, out);
        return true;
    });
}

// Opens no frame here because SetHeaderField opens one; a second would show the same call twice in
// the log.
bool ClsMime::SetHeaderFieldX(XString& name, XString& value)
{
    return SetHeaderField(name.getUtf8(), value.getUtf8());
}

bool ClsMime::SetHeaderField(const char* name, const char* value)
{
    CallFrame frame(*this, "SetHeaderField");
    return frame.run(false, [&] {
        // False comes from the part's own check of the name. It is turned into log entries here
        // because the caller sees only the return value.
        if (!current().setHeaderField(name, value)) {
            m_log.logError(kInvalidName);
            m_log.logData("name", name);
            return false;
        }
        return true;
    });
}

bool ClsMime::AddHeaderField(XString& name, XString& value)
{
    CallFrame frame(*this, "AddHeaderField");
    return frame.run(false, [&] {
        if (!current().addHeaderField(name.getUtf8(), value.getUtf8())) {
            m_log.logError(kInvalidName);
            m_log.logData("name", name.getUtf8());
            return false;
        }
        return true;
    });
}

int ClsMime::get_NumHeaderFields()
{
    return runNoThrow(0, [&] { return current().getNumHeaderFields(); });
}

void ClsMime::GetHeaderFieldNameX(int index, XString& out)
{
    // There is no return value to report a failure with, so the second function empties out when
    // the first is left by an exception; the caller then sees the same as for an index out of
    // range.
    runNoThrowVoid(
        [&] {
            out.clear();
            StringBuffer name;
            current().getHeaderFieldNameAt(index, name);
            out.setFromUtf8(name.getString());
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMime::GetHeaderFieldValueX(int index, XString& out)
{
    runNoThrowVoid(
        [&] {
            out.clear();
            StringBuffer value;
            current().getHeaderFieldValueAt(index, value);
            out.setFromUtf8(value.getString());
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

// ---- Content properties

void ClsMime::contentValue(XString& out, void (MimeMessage2::*get)(StringBuffer&) const, bool lower)
{
    // Common path of the string property getters: get names the MimeMessage2 getter to call on the
    // current part. current() is evaluated inside the guarded function, because replacing a stale
    // view by a new empty part may itself fail.
    runNoThrowVoid(
        [&] {
            out.clear();
            StringBuffer value;
            (current().*get)(value);
            // Asked for where the value is a token compared without case, such as a media type or
            // charset. File names, names and boundaries are returned as stored; a boundary must
            // match its delimiter lines exactly, so folding it would make it useless for finding
            // the parts.
            if (lower) value.toLowerCaseAscii();
            out.setFromUtf8(value.getString());
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

namespace {

// Runs a setter of the current part with the value, trimmed when asked.
template <class Set> void setValue(XString& value, bool trim, Set set)
{
    // Works on a copy, so trimming does not alter the caller's string. The setters it runs have no
    // way to report failure to the application.
    runNoThrowVoid([&] {
        StringBuffer v(value.getUtf8());
        if (trim) v.trimWhitespace();
        set(v.getString());
    });
}

} // namespace

void ClsMime::get_ContentTypeX(XString& out)
{
    contentValue(out, &MimeMessage2::getContentType, true);
}
void ClsMime::put_ContentTypeX(XString& value)
{
    setValue(value, false, [&](const char* v) { current().setContentType(v); });
}
void ClsMime::get_CharsetX(XString& out)
{
    contentValue(out, &MimeMessage2::getCharsetNameInto, true);
}
void ClsMime::put_CharsetX(XString& value)
{
    setValue(value, true, [&](const char* v) { current().setCharsetName(v); });
}
void ClsMime::get_EncodingX(XString& out)
{
    contentValue(out, &MimeMessage2::getTransferEncoding, true);
}
void ClsMime::put_EncodingX(XString& value)
{
    setValue(value, true, [&](const char* v) { current().setTransferEncoding(v); });
}
void ClsMime::get_DispositionX(XString& out)
{
    contentValue(out, &MimeMessage2::getDisposition, true);
}
void ClsMime::put_DispositionX(XString& value)
{
    setValue(value, true, [&](const char* v) { current().setDisposition(v); });
}
void ClsMime::get_FilenameX(XString& out)
{
    contentValue(out, &MimeMessage2::getFilename, false);
}
void ClsMime::put_FilenameX(XString& value)
{
    setValue(value, true, [&](const char* v) { current().setFilename(v); });
}
void ClsMime::get_NameX(XString& out)
{
    contentValue(out, &MimeMessage2::getName, false);
}
void ClsMime::put_NameX(XString& value)
{
    setValue(value, false, [&](const char* v) { current().setName(v); });
}
void ClsMime::get_BoundaryX(XString& out)
{
    contentValue(out, &MimeMessage2::getBoundary, false);
}
void ClsMime::put_BoundaryX(XString& value)
{
    setValue(value, false, [&](const char* v) { current().setBoundary(v); });
}
void ClsMime::get_ProtocolX(XString& out)
{
    contentValue(out, &MimeMessage2::getProtocol, true);
}
void ClsMime::put_ProtocolX(XString& value)
{
    setValue(value, false, [&](const char* v) { current().setProtocol(v); });
}
void ClsMime::get_MicalgX(XString& out)
{
    contentValue(out, &MimeMessage2::getMicalg, true);
}
void ClsMime::put_MicalgX(XString& value)
{
    setValue(value, false, [&](const char* v) { current().setMicalg(v); });
}
bool ClsMime::get_UseMmDescription()
{
    // True is also the answer when the part cannot be reached.
    return runNoThrow(true, [&] { return current().getUseMmMessage(); });
}
void ClsMime::put_UseMmDescription(bool on)
{
    runNoThrowVoid([&] { current().setUseMmMessage(on); });
}

// ---- Bodies

bool ClsMime::SetBodyFromPlainTextX(XString& text)
{
    CallFrame frame(*this, "SetBodyFromPlainText");
    return frame.run(false, [&] {
        MimeMessage2& part = current();
        // The default Charset goes with text that is already UTF-8, which is what getUtf8
        // supplies. The body is stored first because labelTextEncoding examines it.
        part.setBodyFromCharset(text.getUtf8(), Charset());
        part.setContentType("text/plain");
        labelTextEncoding(part);
        return true;
    });
}

bool ClsMime::SetBodyFromHtmlX(XString& html)
{
    CallFrame frame(*this, "SetBodyFromHtml");
    return frame.run(false, [&] {
        MimeMessage2& part = current();
        StringBuffer declared;
        HtmlHelp::getCharset(html.getUtf8(), declared);
        declared.trimWhitespace();
        // The text arrives as UTF-8 and is stored as it is; the charset the document declares
        // becomes the part's, so the writer converts it once, into what the META tag says.
        part.setBodyFromCharset(html.getUtf8(), Charset());
        // Three cases: a document that declares iso-8859-1 gives the part that charset; one that
        // declares none but holds 8-bit text is labelled utf-8 if the part has no charset yet;
        // pure ASCII without a declaration leaves the charset alone. The 7-bit test needs the body
        // stored above.
        if (declared.getSize() != 0)
            part.setCharsetName(declared.getString());
        else if (!part.getBodyData().is7bit() && part.getCharsetName()[0] == '\0')
            part.setCharsetName("utf-8");
        part.setContentType("text/html");
        labelTextEncoding(part);
        return true;
    });
}

bool ClsMime::SetBodyFromXmlX(XString& xml)
{
    CallFrame frame(*this, "SetBodyFromXml");
    return frame.run(false, [&] {
        MimeMessage2& part = current();
        part.setBodyFromCharset(xml.getUtf8(), Charset());
        part.setContentType("text/xml");
        labelTextEncoding(part);
        return true;
    });
}

bool ClsMime::SetBodyFromBinary(const DataBuffer& bytes)
{
    CallFrame frame(*this, "SetBodyFromBinary");
    return frame.run(false, [&] {
        MimeMessage2& part = current();
        // The media type is left as it is, so an application that wants a particular one sets it
        // separately.
        part.setBodyExact(bytes.getData2(), bytes.getSize());
        part.setTransferEncoding("base64");
        return true;
    });
}

bool ClsMime::SetBodyFromEncodedX(XString& encoding, XString& text)
{
    CallFrame frame(*this, "SetBodyFromEncoded");
    return frame.run(false, [&] {
        MimeMessage2& part = current();
        StringBuffer enc(encoding.getUtf8());
        enc.trimWhitespace();
        // The trimmed name serves both as the part's label and as the decoder's choice, so the two
        // cannot differ by stray blanks.
        part.setTransferEncoding(enc.getString());
        part.setBodyFromEncodedText(enc.getString(), text.getUtf8(), part.getCharset());
        // A media type is chosen only when the part has none: base64 suggests arbitrary bytes,
        // while other encodings are taken to carry text.
        if (part.getContentTypeStr()[0] == '\0')
            part.setContentType(enc.equalsIgnoreCase("base64") ? "application/octet-stream"
                                                               : "text/plain");
        return true;
    });
}

bool ClsMime::SetBodyFromFileX(XString& path)
{
    CallFrame frame(*this, "SetBodyFromFile");
    return frame.run(false, [&] { return buildPartFromFile(path.getUtf8(), current(), false); });
}

bool ClsMime::GetBodyEncodedX(XString& out)
{
    CallFrame frame(*this, "GetBodyEncoded");
    return frame.run(false, [&] {
        out.clear();
        StringBuffer text;
        current().getEncodedBody(text);
        out.setFromUtf8(text.getString());
        return true;
    });
}

bool ClsMime::GetBodyDecodedX(XString& out)
{
    CallFrame frame(*this, "GetBodyDecoded");
    return frame.run(false, [&] {
        out.clear();
        MimeMessage2& part = current();
        DataBuffer body;
        part.getBody(body);
        // The text is passed on below as a pointer without a length, so a NUL would end it early.
        // In text bodies each NUL becomes a blank to keep what follows; GetBodyBinary is the call
        // for bodies of other types that may hold NUL bytes.
        if (StringBuffer(part.getContentTypeStr()).beginsWith("text/")) body.replaceChar('\0', ' ');
        StringBuffer text;
        text.appendN(body.getData2(), static_cast<int>(body.getSize()));
        out.setFromUtf8(text.getString());
        return true;
    });
}

bool ClsMime::GetBodyBinary(DataBuffer& out)
{
    CallFrame frame(*this, "GetBodyBinary");
    return frame.run(false, [&] {
        // Bodies hold their NUL bytes as bytes already (placeholders are restored when a body
        // is stored), so the body is handed over exactly as stored.
        out.clear();
        current().getBody(out);
        return true;
    });
}

bool ClsMime::SaveBodyX(XString& path)
{
    CallFrame frame(*this, "SaveBody");
    return frame.run(false, [&] {
        MimeMessage2& part = current();
        DataBuffer bytes;
        // Text is written in the code page of the part's charset, so the file matches the label.
        // With code page 0, or for a body that is not text, the stored bytes go out unconverted.
        const int cp = part.getCharset().getCodePage();
        if (IsText() && cp != 0)
            part.getBodyInCodePage(bytes, cp);
        else
            part.getBody(bytes);
        return FileSys::writeEntireFileUtf8(path.getUtf8(), bytes.getData2(), bytes.getSize(),
                                            &m_log);
    });
}

} // namespace varnock
