// The Email object's top-level header: fields by name and by position, the subject and mailer,
// the private request fields (return receipt, distribution-list file), identifiers, date, size
// and charset, and RFC 2047 words.
//
// The header belongs to the engine. Application field names must be RFC 5322 field names
// (MimeField::isValidName, the rule MimeHeader enforces): a call with any other name logs why and
// changes nothing, the charset included. Values are stored by MimeField, which turns a CR or LF
// into a blank, so a value never ends its header line early.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/MimeField.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/FileTime.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>

#include <cstring>
#include <new>

namespace varnock {

namespace {

constexpr const char* kNameMissing = "Field name is missing";
constexpr const char* kInvalidFieldName =
    "The header field name is not an RFC 5322 field name (printable ASCII without ':' or "
    "blanks); nothing was set.";
// put_ReturnReceipt writes this field with the text YES or removes it. get_ReturnReceipt accepts
// no other text in it as a request.
constexpr const char* kReturnReceipt = "VNX-ReturnReceipt";
constexpr const char* kFileDistList = "VNX-FileDistList";

// The engine; a facade that could not make one fails the member as out of memory would.
Email2& engineOf(ClsEmail& email)
{
    // Callers must be inside a run or runNoThrow lambda, as they are here: the throw is then
    // turned into the member's fallback value instead of reaching the application.
    Email2* e = email.getEmail2();
    if (!e) throw std::bad_alloc();
    return *e;
}

// Replaces out with the UTF-8 text.
void setOut(XString& out, const StringBuffer& utf8)
{
    // getString hands over a C string, so text behind an embedded NUL is not carried into out.
    out.setFromUtf8(utf8.getString());
}

// True when the UTF-8 text holds CR or LF, or when its XString form held a NUL before its end.
bool hasBreakOrNul(XString& text)
{
    const char* utf8 = text.getUtf8();
    // strpbrk stops at the first NUL, so the length test has to catch what lies behind one. For
    // 'a', NUL, 'b' strlen gives 1 and the size is 3, and the text is reported.
    return strlen(utf8) != text.getSizeUtf8() || strpbrk(utf8, "\r\n") != nullptr;
}

enum class WordForm { Q, B };

void encodeWord(WordForm form, const u8* bytes, u32 n, const char* charset, StringBuffer& out)
{
    if (form == WordForm::B)
        Email2::bEncodeWord(bytes, n, charset, out);
    else
        Email2::qEncodeWord(bytes, n, charset, out);
}

// The words of text for the charset name: converted from UTF-8 into its code page, or kept as
// UTF-8 when the name is utf-8 or unknown to the table (the name still labels the word).
void encodeText(WordForm form, XString& text, XString& charset, StringBuffer& out)
{
    // Takes the UTF-8 text to its words in two steps: bytes in the target code page first, then
    // the word built around them. For "é" the bytes C3 A9 become the single byte E9 under
    // iso-8859-1, but stay C3 A9 under utf-8.
    StringBuffer name(charset.getUtf8());
    int cp = Charset::nameToCodePage(name.getString());
    if (cp == 0) cp = codepage::kUtf8;
    const StringBuffer& utf8 = text.getUtf8Sb();
    // p points into text's own UTF-8 buffer, so text must not change until the words are built.
    const u8* p = reinterpret_cast<const u8*>(utf8.getString());
    if (cp == codepage::kUtf8) {
        encodeWord(form, p, utf8.getSize(), name.getString(), out);
        return;
    }
    DataBuffer converted;
    EncodingConvert().convert(codepage::kUtf8, cp, p, utf8.getSize(), converted);
    encodeWord(form, converted.getData2(), converted.getSize(), name.getString(), out);
}

} // namespace

// ---- Header fields by name

bool ClsEmail::GetHeaderField(const char* name, StringBuffer& out)
{
    CallFrame frame(*this, "GetHeaderField");
    return frame.run(false, [&] {
        // A null name becomes empty text here and so takes the same path as a blank one.
        StringBuffer trimmed(name ? name : "");
        trimmed.trimWhitespace();
        if (trimmed.getSize() == 0) {
            m_log.logError(kNameMissing);
            return false;
        }
        engineOf(*this).getHeaderField(trimmed.getString(), out);
        // Success is judged by out alone, so callers pass an empty buffer; text already in it
        // would count as a find. A field that is present with an empty value gives false, just
        // like an absent one.
        return out.getSize() != 0;
    });
}

// out is replaced in both cases and ends empty when nothing is found. The result speaks only of
// the lookup: if storing the text throws, out is emptied and the result stays as it was.
bool ClsEmail::GetHeaderFieldX(XString& name, XString& out)
{
    StringBuffer value;
    const bool found = GetHeaderField(name.getUtf8(), value);
    runNoThrowVoid([&] { setOut(out, value); }, [&](EscapeKind, const char*) { out.clear(); });
    return found;
}

// Inherits GetHeaderField's rules: the name is trimmed, a blank name is logged as an error, and a
// field with an empty value counts as absent.
bool ClsEmail::HasHeaderField(const char* name)
{
    StringBuffer value;
    return GetHeaderField(name, value);
}

bool ClsEmail::HasHeaderFieldX(XString& name)
{
    return HasHeaderField(name.getUtf8());
}

// Zero stands both for a field without a value and for one whose value is 0; HasHeaderField tells
// the two apart.
int ClsEmail::GetHeaderFieldInt(const char* name)
{
    StringBuffer value;
    if (!GetHeaderField(name, value)) return 0;
    return value.intValue();
}

int ClsEmail::GetHeaderFieldIntX(XString& name)
{
    return GetHeaderFieldInt(name.getUtf8());
}

// The name is not trimmed as it is in GetHeaderField, so " Subject" is refused for its blank while
// a lookup by that name works. The outcome shows only in the log, since the member returns
// nothing.
void ClsEmail::AddHeaderField(const char* name, const char* value)
{
    CallFrame frame(*this, "AddHeaderField");
    frame.run(false, [&] {
        if (!name || !*name) return false;
        // Must come before the charset step below, or a refused name could still change the
        // e-mail's charset.
        if (!MimeField::isValidName(name)) {
            m_log.logError(kInvalidFieldName);
            m_log.logData("name", name);
            return false;
        }
        Email2& e = engineOf(*this);
        // Plain ASCII fits the charset already in use, so "Hello" leaves it alone; "é" (bytes C3
        // A9) is not 7-bit and goes through the adoption before the value is stored.
        if (value && !StringBuffer(value).is7bit()) adoptCharsetForUtf8(e, value);
        e.setHeaderField(name, value);
        return true;
    });
}

void ClsEmail::AddHeaderFieldX(XString& name, XString& value)
{
    AddHeaderField(name.getUtf8(), value.getUtf8());
}

// The name goes to the engine as given, neither trimmed nor checked, and no call frame is opened.
void ClsEmail::RemoveHeaderField(const char* name)
{
    runNoThrowVoid([&] { engineOf(*this).removeHeaderField(name); });
}

void ClsEmail::RemoveHeaderFieldX(XString& name)
{
    RemoveHeaderField(name.getUtf8());
}

// Gives the field's value as bytes in the wanted charset. A blank name or a field without a value
// is a success that leaves out untouched, so callers must look at out's size to learn whether
// anything was found.
bool ClsEmail::GetMbHeaderFieldX(XString& name, XString& charset, DataBuffer& out)
{
    CallFrame frame(*this, "GetMbHeaderField2");
    return frame.run(false, [&] {
        StringBuffer trimmed(name.getUtf8());
        trimmed.trimWhitespace();
        if (trimmed.getSize() == 0) return true;
        StringBuffer value;
        engineOf(*this).getHeaderField(trimmed.getString(), value);
        if (value.getSize() == 0) return true;
        const char* cs = charset.getUtf8();
        const u8* bytes = reinterpret_cast<const u8*>(value.getString());
        // The engine's text is already UTF-8, so for utf-8, or no charset at all, the bytes are
        // appended without conversion.
        if (!*cs || StringBuffer(cs).equalsIgnoreCase("utf-8")) {
            out.append(bytes, value.getSize());
            return true;
        }
        // Reached only when there is a value to convert: an unknown charset together with an
        // absent field still returns true.
        if (!Charset::isKnownName(cs)) {
            m_log.logError("Unknown charset; the field value cannot be converted.");
            m_log.logData("charset", cs);
            return false;
        }
        EncodingConvert().convertToCharset(codepage::kUtf8, cs, bytes, value.getSize(), out);
        return true;
    });
}

// ---- Header fields by position

int ClsEmail::NumHeaderFields()
{
    return runNoThrow(0, [&] { return engineOf(*this).getNumHeaderFields(); });
}

// The index is passed on unchecked and the result is true whatever the engine finds there, so
// callers should bound it by NumHeaderFields.
bool ClsEmail::GetHeaderFieldName(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetHeaderFieldName");
    return frame.run(false, [&] {
        engineOf(*this).getHeaderFieldName(index, out);
        return true;
    });
}

bool ClsEmail::GetHeaderFieldNameX(int index, XString& out)
{
    // Cleared before the lookup, so a false result does not leave an earlier value in out.
    out.clear();
    StringBuffer name;
    return GetHeaderFieldName(index, name) && setUtf8Out(name, out);
}

bool ClsEmail::GetHeaderFieldValue(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetHeaderFieldValue");
    return frame.run(false, [&] {
        engineOf(*this).getHeaderFieldValue(index, out);
        return true;
    });
}

bool ClsEmail::GetHeaderFieldValueX(int index, XString& out)
{
    out.clear();
    StringBuffer value;
    return GetHeaderFieldValue(index, value) && setUtf8Out(value, out);
}

void ClsEmail::get_RawHeaderX(XString& out)
{
    runNoThrowVoid(
        [&] {
            StringBuffer text;
            engineOf(*this).getHeaderText(text);
            setOut(out, text);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

// ---- Subject, mailer, bounce address

namespace {

// Replaces out with what get appends; empty when that throws.
template <class Get> void getText(XString& out, Get get)
{
    runNoThrowVoid(
        [&] {
            // Collected in a local buffer first; out is written once, after get has finished.
            StringBuffer text;
            get(text);
            setOut(out, text);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

} // namespace

void ClsEmail::get_SubjectX(XString& out)
{
    getText(out, [&](StringBuffer& t) { engineOf(*this).getSubject(t); });
}

void ClsEmail::put_SubjectX(XString& subject)
{
    runNoThrowVoid([&] {
        Email2& e = engineOf(*this);
        // An empty subject needs no charset, so it leaves the current one alone, but the field is
        // still set below.
        if (!subject.isEmpty()) adoptCharsetFor(e, subject);
        e.setHeaderField("subject", subject.getUtf8());
    });
}

void ClsEmail::get_MailerX(XString& out)
{
    getText(out, [&](StringBuffer& t) { engineOf(*this).getMailer(t); });
}

void ClsEmail::put_MailerX(XString& mailer)
{
    runNoThrowVoid([&] {
        StringBuffer text(mailer.getUtf8());
        // Blanks at the ends are dropped, so " Mailer 1 " is stored as "Mailer 1" and a value of
        // blanks alone as empty text.
        text.trimWhitespace();
        engineOf(*this).setHeaderField("X-Mailer", text.getString());
    });
}

void ClsEmail::get_BounceAddressX(XString& out)
{
    StringBuffer value;
    // The result is not needed: without a return-path value stays empty, and so does out.
    GetHeaderField("return-path", value);
    getText(out, [&](StringBuffer& t) { t.appendSb(value); });
}

void ClsEmail::put_BounceAddressX(XString& address)
{
    runNoThrowVoid([&] {
        // Tested before the value reaches MimeField, which would turn a line break into a blank
        // and store a different address. A refused address leaves the existing return-path in
        // place. The call frame is opened only for a refusal, to log it.
        if (hasBreakOrNul(address)) {
            CallFrame frame(*this, "BounceAddress");
            m_log.logError("The bounce address holds a line break or a NUL character; it was "
                           "not used.");
            return;
        }
        engineOf(*this).setHeaderField("return-path", address.getUtf8());
    });
}

// ---- Return receipt and distribution list

bool ClsEmail::get_ReturnReceipt()
{
    return runNoThrow(false, [&] {
        const Email2& e = engineOf(*this);
        StringBuffer value;
        e.getHeaderField(kReturnReceipt, value);
        if (value.equals("YES")) return true;
        // Without this, leftover text such as "NO" from the private field would pass the size test
        // below and report a receipt nobody asked for.
        value.clear();
        e.getHeaderField("Disposition-Notification-To", value);
        return value.getSize() != 0;
    });
}

// Switching off removes the private field only. If the e-mail also carries
// Disposition-Notification-To, get_ReturnReceipt goes on returning true.
void ClsEmail::put_ReturnReceipt(bool wanted)
{
    runNoThrowVoid([&] {
        if (wanted)
            engineOf(*this).setHeaderField(kReturnReceipt, "YES");
        else
            engineOf(*this).removeHeaderField(kReturnReceipt);
    });
}

void ClsEmail::get_FileDistListX(XString& out)
{
    getText(out, [&](StringBuffer& t) { engineOf(*this).getHeaderField(kFileDistList, t); });
}

void ClsEmail::put_FileDistListX(XString& path)
{
    runNoThrowVoid([&] { engineOf(*this).setHeaderField(kFileDistList, path.getUtf8()); });
}

// ---- Identifiers, date, size, charset

bool ClsEmail::get_Uidl(StringBuffer& out)
{
    return runNoThrow(false, [&] {
        // The engine appends, so growth is what counts and out need not be empty: 5 characters
        // before and 13 after means an 8-character identifier was found.
        const u32 before = out.getSize();
        engineOf(*this).getUidl(out);
        return out.getSize() != before;
    });
}

void ClsEmail::get_UidlX(XString& out)
{
    getText(out, [&](StringBuffer& t) { engineOf(*this).getUidl(t); });
}

bool ClsEmail::sameUidl(ClsEmail& other)
{
    return runNoThrow(false, [&] {
        StringBuffer theirs;
        engineOf(other).getUidl(theirs);
        // An e-mail without an identifier matches nothing, not even another one without.
        if (theirs.getSize() == 0) return false;
        StringBuffer mine;
        engineOf(*this).getUidl(mine);
        return mine.equals(theirs.getString());
    });
}

void ClsEmail::get_EmailDate(SYSTEMTIME& out)
{
    runNoThrowVoid([&] { engineOf(*this).getDate(out); });
}

void ClsEmail::get_LocalDate(SYSTEMTIME& out)
{
    runNoThrowVoid([&] {
        // The shift to local time works on FILETIME, hence the way there and back: 12:00 UTC
        // becomes 14:00 in a zone two hours ahead. If one of the three conversions fails, out gets
        // the UTC time. If the engine throws, out is not assigned.
        SYSTEMTIME utc{};
        engineOf(*this).getDate(utc);
        FILETIME ftUtc{}, ftLocal{};
        SYSTEMTIME local{};
        if (systemTimeToFileTime(&utc, &ftUtc) && fileTimeToLocalFileTime(&ftUtc, &ftLocal) &&
            fileTimeToSystemTime(&ftLocal, &local))
            out = local;
        else
            out = utc;
    });
}

int ClsEmail::get_Size()
{
    return runNoThrow(0, [&] { return engineOf(*this).getSize(); });
}

void ClsEmail::GenerateFilenameX(XString& out)
{
    getText(out, [&](StringBuffer& t) { engineOf(*this).generateFilename(t); });
}

void ClsEmail::get_CharsetX(XString& out)
{
    getText(out, [&](StringBuffer& t) {
        Email2& e = engineOf(*this);
        // Has to precede reading the name, so that the name reported takes the body's charset into
        // account. This getter may therefore change the engine.
        e.adoptBodyCharset();
        e.getCharsetName(t);
    });
}

// Gives the HTML body, the plain-text body and the e-mail as a whole the same name. The name is
// not checked here, and a throw part way leaves the earlier settings made.
void ClsEmail::put_CharsetX(XString& name)
{
    runNoThrowVoid([&] {
        Email2& e = engineOf(*this);
        const char* cs = name.getUtf8();
        e.setHtmlCharsetName(cs);
        e.setPlainTextCharsetName(cs);
        e.setCharsetName(cs);
    });
}

// ---- RFC 2047 words

bool ClsEmail::QEncodeBytes(DataBuffer& bytes, XString& charset, XString& out)
{
    CallFrame frame(*this, "QEncodeBytes");
    return frame.run(false, [&] {
        out.clear();
        StringBuffer word;
        // The bytes must already be in the named charset, which only labels the word: byte E9 with
        // iso-8859-1 is written as =E9. QEncodeString is the one that converts.
        encodeWord(WordForm::Q, bytes.getData2(), bytes.getSize(), charset.getUtf8(), word);
        setOut(out, word);
        return true;
    });
}

bool ClsEmail::BEncodeBytes(DataBuffer& bytes, XString& charset, XString& out)
{
    CallFrame frame(*this, "BEncodeBytes");
    return frame.run(false, [&] {
        out.clear();
        StringBuffer word;
        // As in QEncodeBytes, nothing is converted; byte E9 becomes the Base64 text 6Q==.
        encodeWord(WordForm::B, bytes.getData2(), bytes.getSize(), charset.getUtf8(), word);
        setOut(out, word);
        return true;
    });
}

bool ClsEmail::QEncodeString(XString& text, XString& charset, XString& out)
{
    CallFrame frame(*this, "QEncodeString");
    return frame.run(false, [&] {
        // Cleared before text and charset are read, so out must be a different object from both.
        out.clear();
        StringBuffer word;
        encodeText(WordForm::Q, text, charset, word);
        setOut(out, word);
        return true;
    });
}

bool ClsEmail::BEncodeString(XString& text, XString& charset, XString& out)
{
    CallFrame frame(*this, "BEncodeString");
    return frame.run(false, [&] {
        // The same rule as in QEncodeString: out must not be the text or charset object, since it
        // is emptied first.
        out.clear();
        StringBuffer word;
        encodeText(WordForm::B, text, charset, word);
        setOut(out, word);
        return true;
    });
}

} // namespace varnock
