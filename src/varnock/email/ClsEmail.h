#pragma once
// ClsEmail: the facade of the public Email object. It owns exactly one e-mail engine (an Email2
// tree) and the application's replace patterns, and turns each public member into calls on the
// engine, with argument checks, the charset-adoption rule for new non-ASCII text and a log entry
// for every failure. Everything the e-mail knows lives in the engine; the facade keeps no copy.
//
// Lifetime: the engine is replaced as a whole only by the loading members, and only after the new
// engine has been built, so a failed load leaves the e-mail as it was. The replace patterns
// survive every replacement. Objects a member returns (a new ClsEmail, ClsCert, ClsMime, or an
// array of them) belong to the caller.
//
// Defined by family, one source each:
//   ClsEmail.cpp              construction, the engine, the shared helpers
//   ClsEmail_fields.cpp       header fields, subject and identifiers
//   ClsEmail_recipients.cpp   recipients and sender addresses
//   ClsEmail_load.cpp         loading and saving
//   ClsEmail_bodies.cpp       bodies and alternatives
//   ClsEmail_attachments.cpp  attachments and related items
//   ClsEmail_files.cpp        saving attachments and related items to files
//   ClsEmail_zip.cpp          zipping and unzipping attachments
//   ClsEmail_messages.cpp     attached messages and decomposition
//   ClsEmail_security.cpp     security settings, results and body encryption
//   ClsEmail_copies.cpp       copies, replies, forwards and replace patterns
//
// No member throws: each runs in ClsBase::CallFrame (or runNoThrow for the members that open no
// frame) and returns false, -1, null or an empty string on failure, the reason in the log.
#include <varnock/foundation/ClsBase.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varnock {

class Charset;
class DataBuffer;
class Email2;
class StringBuffer;
class XString;

class ClsEmail : public ClsBase {
public:
    // A new message with the engine's defaults (Email2::createNewEmail), source kind "new".
    ClsEmail();
    // Adopts the engine (the caller gives up ownership); a null engine is replaced by a new
    // default one, with no source kind recorded.
    explicit ClsEmail(Email2* engine);
    ClsEmail(std::unique_ptr<Email2> engine);
    ~ClsEmail() override;

    // The engine; a default one is made first when the facade holds none. Null only when even
    // that cannot be made (out of memory).
    Email2* getEmail2();

    // ---- Header fields, subject and identifiers (ClsEmail_fields.cpp)
    // Field names set here must be RFC 5322 field names (printable ASCII without ':'); any other
    // name is refused with a log text. Line breaks inside values become blanks (MimeField), so no
    // value can start a header field of its own.

    // Appends the value of the first field of the trimmed name (any case); true when out is not
    // empty afterwards. A missing or blank name logs "Field name is missing". Callers pass an
    // empty buffer. The X form sets out whether or not the field was found.
    bool GetHeaderField(const char* name, StringBuffer& out);
    bool GetHeaderFieldX(XString& name, XString& out);
    // Whether the field has a non-empty value, and the value as a decimal integer (0 when it is
    // missing or empty); both in the frame of GetHeaderField.
    bool HasHeaderField(const char* name);
    bool HasHeaderFieldX(XString& name);
    int GetHeaderFieldInt(const char* name);
    int GetHeaderFieldIntX(XString& name);
    // Replaces the field of that name or appends it (Email2::setHeaderField, which routes
    // Content-Transfer-Encoding, Content-ID, Date, From and Reply-To to their setters). A value
    // that is not 7-bit first gives an e-mail without charset one (charset adoption). An empty
    // name is ignored; an invalid one logs and changes nothing.
    void AddHeaderField(const char* name, const char* value);
    void AddHeaderFieldX(XString& name, XString& value);
    // Removes every field of that name and what the engine caches from it.
    void RemoveHeaderField(const char* name);
    void RemoveHeaderFieldX(XString& name);
    // Appends the field's value as bytes: UTF-8 for an empty charset or "utf-8", else converted
    // into the charset. True, also for a missing field (empty output); false only for a charset
    // the converter does not know (nothing written, the log says so).
    bool GetMbHeaderFieldX(XString& name, XString& charset, DataBuffer& out);
    // Fields by position, 0-based in header order; true even out of range (empty output).
    int NumHeaderFields();
    bool GetHeaderFieldName(int index, StringBuffer& out);
    bool GetHeaderFieldNameX(int index, XString& out);
    bool GetHeaderFieldValue(int index, StringBuffer& out);
    bool GetHeaderFieldValueX(int index, XString& out);
    // The whole header block as MIME text in the e-mail charset.
    void get_RawHeaderX(XString& out);

    // Subject: a non-empty one first gives an e-mail without charset one (charset adoption).
    void get_SubjectX(XString& out);
    void put_SubjectX(XString& subject);
    // X-Mailer, set trimmed.
    void get_MailerX(XString& out);
    void put_MailerX(XString& mailer);
    // The "return-path" field. The getter runs the frame of GetHeaderField; the setter keeps the
    // text untrimmed and refuses one with CR, LF or NUL (logged).
    void get_BounceAddressX(XString& out);
    void put_BounceAddressX(XString& address);
    // A read receipt is wanted: "VNX-ReturnReceipt" is "YES", else a non-empty
    // "Disposition-Notification-To" field. Clearing removes only "VNX-ReturnReceipt".
    bool get_ReturnReceipt();
    void put_ReturnReceipt(bool wanted);
    // "VNX-FileDistList": the path of a distribution-list file for the SMTP sender.
    void get_FileDistListX(XString& out);
    void put_FileDistListX(XString& path);

    // Appends the "X-UIDL" value; true when there is one.
    bool get_Uidl(StringBuffer& out);
    void get_UidlX(XString& out);
    // True when the other e-mail's X-UIDL is not empty and equals this one's (case-sensitive).
    bool sameUidl(ClsEmail& other);
    // The Date as UTC, and the same moment in the local time zone.
    void get_EmailDate(struct SYSTEMTIME& out);
    void get_LocalDate(struct SYSTEMTIME& out);
    // The size in bytes (Email2::getSize).
    int get_Size();
    // A unique queue-file name "e_YYYYMMDD_HHMMSS_<tick><counter>.eml".
    void GenerateFilenameX(XString& out);
    // The charset name, first taking the body's charset when the e-mail has none (so reading it
    // can change the e-mail); empty when none. Setting names it for the HTML body, the plain-text
    // body and the e-mail, in that order.
    void get_CharsetX(XString& out);
    void put_CharsetX(XString& name);

    // One RFC 2047 word, Q or B, of bytes already in the named charset; out is replaced. True.
    bool QEncodeBytes(DataBuffer& bytes, XString& charset, XString& out);
    bool BEncodeBytes(DataBuffer& bytes, XString& charset, XString& out);
    // The same for text, converted into the charset first (a name the charset table does not
    // hold counts as utf-8 and still labels the word). True.
    bool QEncodeString(XString& text, XString& charset, XString& out);
    bool BEncodeString(XString& text, XString& charset, XString& out);

    // ---- Recipients and sender addresses (ClsEmail_recipients.cpp)
    // Addresses given here with CR, LF or NUL (after trimming, where the member trims) are
    // refused with a log text: they would reach SMTP commands and header lines.

    // One recipient: name and address trimmed; a non-7-bit name gives an e-mail without charset
    // one (AddTo and AddCC only). False with a log text for an empty or invalid address. Bcc
    // recipients appear in no header.
    bool AddTo(const char* name, const char* address);
    bool AddToX(XString& name, XString& address);
    bool AddCC(const char* name, const char* address);
    bool AddCCX(XString& name, XString& address);
    bool AddBcc(const char* name, const char* address);
    bool AddBccX(XString& name, XString& address);
    // A comma-separated list (RFC 2047 words decoded, duplicates skipped); false with a log text
    // when it is null, blank or holds no valid address. No charset is adopted.
    bool AddMultipleTo(const char* text);
    bool AddMultipleToX(XString& text);
    bool AddMultipleCC(const char* text);
    bool AddMultipleCCX(XString& text);
    bool AddMultipleBcc(const char* text);
    bool AddMultipleBccX(XString& text);

    // The recipient at index as the decoded display name and the address in angle brackets;
    // false and empty output when there is none (nothing logged).
    bool GetTo(int index, StringBuffer& out);
    bool GetToX(int index, XString& out);
    bool GetCC(int index, StringBuffer& out);
    bool GetCCX(int index, XString& out);
    bool GetBcc(int index, StringBuffer& out);
    bool GetBccX(int index, XString& out);
    // The bare address and the decoded display name at index; true whatever the index (empty
    // output out of range).
    bool GetToAddrX(int index, XString& out);
    bool GetCcAddrX(int index, XString& out);
    bool GetBccAddrX(int index, XString& out);
    bool GetToNameX(int index, XString& out);
    bool GetCcNameX(int index, XString& out);
    bool GetBccNameX(int index, XString& out);

    void ClearTo();
    void ClearCC();
    void ClearBcc();
    int get_NumTo();
    int get_NumCC();
    int get_NumBcc();

    // From as one address text (untrimmed; a text that does not parse is ignored), its display
    // name (trimmed; a non-7-bit one or From text gives an e-mail without charset one) and its
    // bare address (trimmed; must hold an at sign). Reply-To untrimmed, no charset adopted.
    void get_FromX(XString& out);
    void put_FromX(XString& text);
    void get_FromNameX(XString& out);
    void put_FromNameX(XString& name);
    void get_FromAddressX(XString& out);
    void put_FromAddressX(XString& address);
    void get_ReplyToX(XString& out);
    void put_ReplyToX(XString& text);

    // ---- Loading and saving (ClsEmail_load.cpp)
    // Every load builds a whole new engine first and replaces the e-mail only when that
    // succeeds; a failed load leaves the e-mail as it was. The replace patterns stay.

    // The whole file as MIME text, signed and encrypted layers unwrapped and verified. No frame:
    // the file reader and the engine log; false when the file cannot be read or parsed.
    bool LoadEmlX(XString& path);
    bool LoadEml(const char* utf8Path);
    // A file holding the XML form (root element "mime_message"), unwrapped as LoadEml. No frame.
    bool LoadXmlX(XString& path);
    bool LoadXml(const char* utf8Path);
    // The same from the XML text itself (the public SetFromXmlText). No frame.
    bool LoadXmlStringX(XString& xml);
    bool SetFromXmlText(const StringBuffer& xml);
    // MIME text, unwrapping signed and encrypted layers when asked; "Failed to create email
    // object from MIME text" when no e-mail can be built.
    bool SetFromMimeTextX(XString& text, bool unwrapSecurity);
    bool SetFromMimeText(const StringBuffer& text, bool unwrapSecurity);
    // The Mime object's current part as an e-mail, without unwrapping; the Mime object is not
    // changed. "Failed to create email object from MIME object" when nothing can be built.
    bool SetFromMimeObject(class ClsMime* mime);

    // Appends the whole e-mail as MIME text, 8bit bodies re-encoded (kept as they are when the
    // e-mail itself is message/rfc822).
    bool GetMime(StringBuffer& out);
    // The same text: UTF-8 when it is 7-bit, else read as text in the ANSI code page.
    bool GetMimeX(XString& out);
    // Appends the XML form (8bit bodies re-encoded).
    bool GetXml(StringBuffer& out);
    bool GetXmlX(XString& out);
    // Writes the MIME text to the file (replaced whole, or left as it was on failure); once it is
    // written, every "X-Unsent" field is removed from the e-mail. "Failed to write EML file." on
    // failure.
    bool SaveEmlX(XString& path);
    bool SaveEml(const char* utf8Path);
    // Writes "<?xml version=\"1.0\" ?>", a line feed and the XML form with LF line ends.
    bool SaveXmlX(XString& path);
    bool SaveXml(const char* utf8Path);
    // A new Mime object (the caller owns it) loaded from the e-mail's XML form; null on failure.
    class ClsMime* GetMimeObject();
    // Writes the web-archive copy of the e-mail (no attachments, an HTML body) to the path, or
    // to a new file of the caller's own (created exclusively, mode 0600) in the temporary
    // directory when the path is empty; the path written goes back into the argument.
    bool CreateTempMhtX(XString& path);

    // ---- Bodies and alternatives (ClsEmail_bodies.cpp)
    // All text passes as UTF-8. Setters apply the charset-adoption rule to non-empty text.

    // The plain body; a text/html e-mail becomes text/plain, its other parameters kept. No frame.
    void put_BodyX(XString& text);
    // The first text body of the whole e-mail. No frame.
    void get_BodyX(XString& out);
    // The HTML body, stored where the engine keeps it (the HTML alternative when there is one).
    // False with "HTML string is NULL" for a null text.
    bool SetHtmlBody(XString& html);
    bool SetHtmlBodyFromUtf8(const char* html);
    // Replaces the HTML alternative's body, or adds an HTML alternative. True when one was set.
    bool AddHtmlAltBodyX(XString& html);
    bool AddHtmlAltBodyUtf8(const char* html);
    // Adds (or replaces the body of) the plain-text alternative. True when the part was made.
    bool AddPlainTextAltBodyX(XString& text);
    // The HTML alternative from bytes in the named charset.
    bool SetMbHtmlBody(XString& charset, const DataBuffer& bytes);
    // A plain-text alternative from bytes in the named charset when the e-mail has an HTML
    // alternative, else the e-mail's own body.
    void SetMbPlainTextBody(XString& charset, const DataBuffer& bytes);

    // The plain-text body (a report's human-readable part first), CRLF line ends. The output is
    // cleared first and set only on success.
    bool GetPlainTextBodyX(XString& out);
    bool GetPlainTextBodyUtf8(StringBuffer& out);
    // The HTML body with CRLF line ends; false also when it is empty.
    bool GetHtmlBodyX(XString& out);
    bool GetHtmlBodyUtf8(StringBuffer& out);
    // The body and content type of the alternative at a 0-based index; false when none.
    bool GetAltBody(int index, XString& out);
    bool GetAltBodyUtf8(int index, StringBuffer& out);
    bool GetAlternativeContentTypeX(int index, XString& out);
    bool GetAlternativeContentType(int index, StringBuffer& out);
    // The plain-text or HTML body as bytes in the named charset (UTF-8 for utf-8 or an unknown
    // name); the HTML's META charset then names the charset given.
    bool GetMbPlainTextBody(XString& charset, DataBuffer& out);
    bool GetMbHtmlBody(XString& charset, DataBuffer& out);

    bool HasHtmlBody();
    bool HasPlainTextBody();
    bool IsMultipartReport();
    int get_NumAlternatives();
    // Decodes the escapes that hide the targets of the HTML body's links.
    void UnSpamify();
    // The public GetLinkedDomains: every host linked from the bodies, each once, in the order
    // found, appended to out (which is set to reject duplicates).
    bool ExtractBaseUrls(class ClsStringArray& out);

    // ---- Attachments and related items (ClsEmail_attachments.cpp)

    // ---- Saving attachments and related items to files (ClsEmail_files.cpp)

    // ---- Zipping and unzipping attachments (ClsEmail_zip.cpp)

    // ---- Attached messages and decomposition (ClsEmail_messages.cpp)

    // ---- Security settings, results and body encryption (ClsEmail_security.cpp)

    // ---- Copies, replies, forwards and replace patterns (ClsEmail_copies.cpp)

    // The patterns in the order they were set (key = pattern, value = replacement).
    using ReplacePatterns = std::vector<std::pair<std::string, std::string>>;
    const ReplacePatterns& replacePatterns() const { return m_replacePatterns; }

protected:
    // What an index error names.
    enum class IndexKind { Attachment, RelatedItem, AttachedMessage };
    // Logs "Index out of range: no ... at index = N." and the pairs "index" and
    // "num_attachments" / "num_related_items" / "num_attached_msgs".
    void logIndexError(IndexKind kind, int index, int count);
    // Checks index against count; logs the index error and returns false when it is outside.
    bool checkIndex(IndexKind kind, int index, int count);

    // The charset-adoption rule: when target has no charset yet (code page 0), the charset chosen
    // for the text (UnicodeInfo) is set on it with Email2::setCharset; "none" (all ASCII) leaves
    // it unset. A charset already set is never changed. Returns the code page now in effect.
    static int adoptCharsetFor(Email2& target, XString& text);
    static int adoptCharsetForUtf8(Email2& target, const char* utf8);

    // Replaces the engine with one already built; the old one is deleted. The replace patterns
    // stay. Null is ignored (the old engine is kept).
    void replaceEngine(std::unique_ptr<Email2> fresh);

    std::unique_ptr<Email2> m_engine;
    ReplacePatterns m_replacePatterns;
};

} // namespace varnock
