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
