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
class ClsMime;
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
    // Attachments and related items are addressed by a 0-based index in the engine's order; an
    // index that finds none logs the index error and fails. No attachment member applies the
    // charset-adoption rule.

    // The number of attachments. No frame.
    int get_NumAttachments();
    // Adds the file as an attachment, its content type chosen from the extension; out is cleared
    // and receives that type on success. "Failed to add file attachment" when it cannot be read.
    bool AddFileAttachmentX(XString& path, XString& outContentType);
    bool AddFileAttachment(const char* utf8Path, StringBuffer& outContentType);
    // The same with the content type given (trimmed; a blank one is application/octet-stream).
    bool AddFileAttachment2(XString& path, XString& contentType);
    // Adds the UTF-8 bytes of text (or the bytes) as an attachment under the trimmed name, its type
    // from the name's extension. "Failed to add data attachment" on failure.
    bool AddStringAttachmentX(XString& name, XString& text);
    bool AddDataAttachmentX(XString& name, const DataBuffer& bytes);
    bool AddDataAttachment(const char* utf8Name, const DataBuffer& bytes);
    // Replaces out with the whole file (path used as given); false when it cannot be read.
    bool GetFileContentX(XString& path, DataBuffer& out);

    // The attachment's file name (RFC 2047 words decoded), content type, and Content-ID without
    // its angle brackets (empty when it has none). The output is set in any case.
    bool GetAttachmentFilenameX(int index, XString& out);
    bool GetAttachmentContentTypeX(int index, XString& out);
    bool GetAttachmentContentIdX(int index, XString& out);
    // The size in bytes of the decoded content; 0 after an index error.
    int GetAttachmentSize(int index);
    // The first field of that name in the attachment's own header; true when it is not empty.
    // Out is cleared and set only on success; a null name ("Field name is NULL") or an empty one
    // ("Field name is empty") fails.
    bool GetAttachmentHeaderX(int index, XString& fieldName, XString& out);
    bool GetAttachmentHeader(int index, const char* fieldName, StringBuffer& out);
    // Appends the decoded content to out; true also when it is empty.
    bool GetAttachmentData(int index, DataBuffer& out);
    // The content read as text in the named charset. The output is set in any case (empty on
    // failure); a charset name that is not known fails ("Unknown charset"). The CrLf form ends
    // every line with CR LF: a CR goes before each LF that has none.
    bool GetAttachmentStringX(int index, XString& charset, XString& out);
    bool GetAttachmentStringCrLfX(int index, XString& charset, XString& out);

    // Gives the attachment the trimmed name as Content-Type name and Content-Disposition
    // filename.
    bool SetAttachmentFilenameX(int index, XString& name);
    // Declares the attachment's text to be in the named charset (an unknown name fails,
    // "Unknown charset"); a charset whose text must go out base64 also sets that encoding.
    bool SetAttachmentCharset(int index, XString& charset);
    // Sets the field in the attachment's own header (a field of that name is replaced); an index
    // with no attachment changes nothing and logs nothing.
    void AddAttachmentHeader(int index, XString& name, XString& value);
    void DropAttachments();
    // False, with the index error (its pairs first), when there is no such attachment.
    bool DropSingleAttachment(int index);
    // Strips the directory parts from every attachment's file name. No frame.
    void RemoveAttachmentPaths();
    // For e-mails fetched without their attachments over IMAP: the size and name recorded in
    // "vnx-imap-attach-sz-N" / "vnx-imap-attach-nm-N" (N = index + 1), else those of the
    // attachment itself. They run the frame "GetHeaderField". The name's output is set in any
    // case; true when a name was found.
    int GetImapAttachSize(int index);
    bool GetImapAttachFilenameX(int index, XString& out);

    // The number of related items. No frame.
    int get_NumRelatedItems();
    // Adds the file (path trimmed; content type from the extension) or the bytes under the
    // trimmed name as a related item with a new Content-ID, and returns that Content-ID without
    // angle brackets (what an HTML body writes after "cid:"). Out is cleared and set only on
    // success. A null name logs "fileName argument is NULL"; a failure to make the part "Failed
    // to add related file" / "Failed to add related content".
    bool AddRelatedContentX(XString& path, XString& outContentId);
    bool AddRelatedFile(const char* utf8Path, StringBuffer& outContentId);
    bool AddRelatedDataX(XString& name, const DataBuffer& bytes, XString& outContentId);
    bool AddRelatedData(const char* utf8Name, const DataBuffer& bytes, StringBuffer& outContentId);
    // As the attachment readers above, on the index-th related item.
    bool GetRelatedFilenameX(int index, XString& out);
    bool GetRelatedContentTypeX(int index, XString& out);
    bool GetRelatedContentIdX(int index, XString& out);
    bool GetRelatedData(int index, DataBuffer& out);
    bool GetRelatedStringX(int index, XString& charset, XString& out);
    bool GetRelatedStringCrLfX(int index, XString& charset, XString& out);
    // Remove one item (nothing for an index with none) or every item. No frame; always true.
    bool DropRelatedItem(int index);
    bool DropRelatedItems();

private:
    // The index-th attachment or related item; null with the index error logged.
    Email2* attachmentOrIndexError(int index);
    Email2* relatedItemOrIndexError(int index);
    // The readers that attachments and related items share: each opens a frame named frameName
    // and reads the part that find gives for index (find logs a bad index).
    using PartFinder = Email2* (ClsEmail::*)(int index);
    enum class PartText { Filename, ContentType, ContentId };
    bool partTextX(const char* frameName, PartFinder find, int index, PartText what, XString& out);
    bool partData(const char* frameName, PartFinder find, int index, DataBuffer& out);
    bool partStringX(const char* frameName, PartFinder find, int index, XString& charset, bool crlf,
                     XString& out);

public:
    // ---- Saving attachments and related items to files (ClsEmail_files.cpp)
    // A part is saved into one directory under its own name, cleaned ("|" and ":" become "_";
    // "<", ">", "*", "?" and '"' are dropped) and reduced to its last component ('/' and '\'
    // both separate). A name that is then empty, "." or "..", or holds a control character or a
    // NUL byte, is refused and a generated one used ("attachedFile<N>.dat", "relatedItem<N>"); a
    // name longer than 200 bytes is shortened, its extension kept. The file is made beneath the
    // directory without following links; an existing name is replaced only when it holds a
    // regular file, never written through.

    // Whether a save replaces a file of the same name (on by default); off, a new name
    // "<stem>_XXXX<ext>" is made beside it and becomes the part's file name.
    bool get_OverwriteExisting();
    void put_OverwriteExisting(bool on);
    // Saves the index-th attachment into the directory (trimmed; made when missing; empty: the
    // current directory). Keeps the log of earlier calls. Logs "saved" with the path written.
    bool SaveAttachedFileX(int index, XString& directory);
    bool SaveAttachedFile(int index, const char* utf8Directory);
    // Saves every attachment, going on after a failure; true when all were saved ("numSaved"
    // logged). No attachments: "No attachments to save." and true.
    bool SaveAllAttachmentsX(XString& directory);
    // Saves the index-th related item; without a file name it is named after its name
    // parameter, its content-location or "relatedItem<N>".
    bool SaveRelatedItem(int index, XString& directory);
    bool SaveRelatedItem(int index, const char* utf8Directory);

    // ---- Zipping and unzipping attachments (ClsEmail_zip.cpp)

    // Replaces the attachments by one Zip archive (entries deflated at level 6, named after the
    // attachments without their directory parts) attached as zipFilename trimmed, or
    // "attach.zip". The archive is written before anything is removed, and only the attachments
    // that went into it are removed: one that could not be added stays, its name in the log.
    // True without change when there are no attachments; false when the archive cannot be made.
    bool ZipAttachments(XString& zipFilename);
    // Replaces every attachment named *.zip (any case) by the files inside it, each an attachment
    // named after the entry without its directory parts (directories and empty files are left
    // out). An archive that does not open, or whose entries do not all inflate, stays attached
    // beside the files that could be read, and the result is false. Over the limits below the
    // call stops with a log text; the archive that crossed them stays, without its files.
    bool UnzipAttachments();
    // The limits of one UnzipAttachments call, summed over the archives it opens: the bytes the
    // entries inflate to (default 1 GiB) and the entries read (default 100,000). An archive's
    // stated entry sizes are checked before it is inflated (the inflater stops at them). A
    // negative setting counts as 0.
    int get_MaxUnzipSize() const { return m_maxUnzipSize; }
    void put_MaxUnzipSize(int bytes) { m_maxUnzipSize = bytes < 0 ? 0 : bytes; }
    int get_MaxUnzipEntries() const { return m_maxUnzipEntries; }
    void put_MaxUnzipEntries(int count) { m_maxUnzipEntries = count < 0 ? 0 : count; }
    static constexpr int kDefaultMaxUnzipSize = 1 << 30;
    static constexpr int kDefaultMaxUnzipEntries = 100000;

private:
    int m_maxUnzipSize = kDefaultMaxUnzipSize;
    int m_maxUnzipEntries = kDefaultMaxUnzipEntries;

public:
    // ---- Attached messages and decomposition (ClsEmail_messages.cpp)

    // The message/rfc822 parts: those of a multipart/mixed or multipart/report node (not
    // searched deeper), and those below any other node.
    int get_NumAttachedMessages();
    // A new e-mail parsed from the index-th attached message (the caller owns it; it shares
    // nothing with this one); null with the index error logged when there is none.
    ClsEmail* GetAttachedMessage(int index);
    // The filename parameter of the index-th attached message (out cleared first, empty when it
    // has none); false with the index error logged when there is none.
    bool GetAttachedMessageFilenameX(int index, XString& out);
    // One new Mime object per leaf part of the e-mail, in tree order, attached messages
    // descended into; count receives how many. Null when there is no part at all. The caller
    // owns the array and every object in it; count may be below the array's length when a
    // part's text did not load.
    std::unique_ptr<std::unique_ptr<ClsMime>[]> Decompose(int& count);

    // ---- Security settings, results and body encryption (ClsEmail_security.cpp)
    // Whether the mail manager sends the e-mail signed, encrypted (no frame).
    bool get_SendSigned();
    void put_SendSigned(bool on);
    bool get_SendEncrypted();
    void put_SendEncrypted(bool on);
    // Store the certificate's encoded text (ClsCert::GetEncoded) as the one to sign with or to
    // encrypt for; the object itself is not kept. False for null ("NULL parameter") or an empty
    // certificate, the e-mail unchanged. (The elaborated names declare the crypto facades here.)
    bool SetSigningCert(class ClsCert* cert);
    bool SetEncryptCert(ClsCert* cert);
    // A new object (the caller owns it) of the stored certificate; null when none is stored
    // (GetSigningCert logs "No signing certificate has been set for this email.").
    ClsCert* GetSigningCert();
    ClsCert* GetEncryptCert();
    // Copies the Csp object's provider and algorithm choices into the e-mail; later changes to
    // the Csp do not reach it. Without a Csp naming a hash or a cipher the e-mail is signed with
    // SHA-256 and encrypted with AES-256-CBC. False for null ("Null parameter").
    bool SetCSP(class ClsCSP* csp);

    // What a received e-mail carried, as its loading with unwrapping found it (no frame).
    bool get_ReceivedSigned();
    bool get_ReceivedEncrypted();
    bool get_SignaturesValid();
    bool get_Decrypted();
    // The simple subject name of the first signer / encrypter certificate; empty without one.
    void get_SignedByX(XString& out);
    void get_EncryptedByX(XString& out);
    // A copy (the caller owns it) of the first signer / encrypter certificate; null without one.
    ClsCert* GetSignedByCert();
    ClsCert* GetEncryptedByCert();

    // Encrypt / decrypt every body with AES under a key derived from the password. Decryption is
    // all or nothing: a wrong password gives false and leaves the bodies as they were. The
    // password never enters the log.
    bool AesEncryptX(XString& password);
    bool AesEncrypt(const char* utf8Password);
    bool AesDecryptX(XString& password);
    bool AesDecrypt(const char* utf8Password);

    // ---- Copies, replies, forwards and replace patterns (ClsEmail_copies.cpp)
    // An independent copy (the caller owns it) with the same replace patterns, in order; null
    // when the copy cannot be made ("No email object!", "Clone failed!").
    ClsEmail* Clone();
    // A copy turned into a reply / a forward (Email2::makeReply / makeForward), without the
    // replace patterns; the caller owns it, null when the copy cannot be made.
    ClsEmail* CreateReply();
    ClsEmail* CreateForward();

    // Sets the replacement of a pattern (case-sensitive, never empty); a pattern set again moves
    // to the end of the list with its new replacement.
    bool SetReplacePatternX(XString& pattern, XString& replacement);
    bool SetReplacePattern(const char* utf8Pattern, const char* utf8Replacement);
    int get_NumReplacePatterns();
    // The pattern / replacement at a 0-based position; false, out empty, when there is none.
    bool GetReplacePatternX(int index, XString& out);
    bool GetReplacePattern(int index, StringBuffer& out);
    bool GetReplaceStringX(int index, XString& out);
    bool GetReplaceString(int index, StringBuffer& out);
    // The replacement of a pattern; out is cleared and set only on success.
    bool GetReplaceString2X(XString& pattern, XString& out);
    bool GetReplaceString2(const char* utf8Pattern, StringBuffer& out);

    // For the mail manager, in the caller's log context (no frame of their own): whether any
    // pattern is set, and a copy of the e-mail (the caller owns it) with every pattern applied
    // to its text bodies, subject and addresses, the e-mail itself unchanged; null when the copy
    // cannot be made.
    bool hasReplacePatterns() const { return !m_replacePatterns.empty(); }
    std::unique_ptr<Email2> cloneWithReplacements(LogBase* log);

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

    // The engine as getEmail2 gives it, or null with "No internal email object" logged.
    Email2* engineOrError();

    // The last step of a member's XString form: the UTF-8 text its StringBuffer form gave, copied
    // into out. No exception leaves it; false when the copy failed.
    static bool setUtf8Out(const StringBuffer& utf8, XString& out);

    // Replaces the engine with one already built; the old one is deleted. The replace patterns
    // stay. Null is ignored (the old engine is kept).
    void replaceEngine(std::unique_ptr<Email2> fresh);

    std::unique_ptr<Email2> m_engine;
    ReplacePatterns m_replacePatterns;
};

} // namespace varnock
