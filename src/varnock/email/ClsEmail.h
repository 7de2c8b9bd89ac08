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

    // ---- Recipients and sender addresses (ClsEmail_recipients.cpp)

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
    // Writes the MIME text to the file (replaced whole, or left as it was on failure), then
    // removes every "X-Unsent" field from the e-mail; "Failed to write EML file." on failure.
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
