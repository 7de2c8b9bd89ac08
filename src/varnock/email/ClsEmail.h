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

    // ---- Recipients and sender addresses (ClsEmail_recipients.cpp)

    // ---- Loading and saving (ClsEmail_load.cpp)

    // ---- Bodies and alternatives (ClsEmail_bodies.cpp)

    // ---- Attachments and related items (ClsEmail_attachments.cpp)

    // ---- Saving attachments and related items to files (ClsEmail_files.cpp)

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
