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

    // ---- Bodies and alternatives (ClsEmail_bodies.cpp)

    // ---- Attachments and related items (ClsEmail_attachments.cpp)

    // ---- Saving attachments and related items to files (ClsEmail_files.cpp)

    // ---- Zipping and unzipping attachments (ClsEmail_zip.cpp)

    // ---- Attached messages and decomposition (ClsEmail_messages.cpp)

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

    // Replaces the engine with one already built; the old one is deleted. The replace patterns
    // stay. Null is ignored (the old engine is kept).
    void replaceEngine(std::unique_ptr<Email2> fresh);

    std::unique_ptr<Email2> m_engine;
    ReplacePatterns m_replacePatterns;
};

} // namespace varnock
