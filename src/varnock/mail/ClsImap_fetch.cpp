// The Imap facade's fetches that give MIME text and e-mails, and the "vnx-imap-" bookkeeping
// fields that record on a fetched e-mail what the message itself cannot carry.
//
// Rule kept here: before the library sets its own fields on a fetched e-mail, every field whose
// name begins with "vnx-imap-" (any case) that came with the message is removed. A sender can
// write such fields into a message; left in place, a forged "vnx-imap-uid" would make SetMailFlag
// store flags on another message, and forged flag or size fields would be reported as the
// server's.
#include <varnock/mail/ClsImap.h>

#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogContextExitor.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>
#include <varnock/mail/ClsMessageSet.h>
#include <varnock/mail/ImapMsgSummary.h>
#include <varnock/mail/ImapResultSet.h>
#include <varnock/text/ClsStringArray.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace varnock {

namespace {

// With the trailing hyphen included, only names inside this reserved family match. The full field
// names below repeat the prefix as literals, so a new spelling has to be applied to all of them;
// otherwise removeIncomingFields would no longer strip the fields that the readers look up.
constexpr const char* kFieldPrefix = "vnx-imap-";
// Limit handed to getFetchSets, so a large message set goes to the server as several FETCH
// commands instead of one huge one; 2500 ids need at least three.
constexpr int kMaxIdsPerFetch = 1000;

// The five system flags in the order of the bookkeeping fields.
enum FlagIndex { kSeen, kAnswered, kDeleted, kFlagged, kDraft, kFlagCount };
// Indexed by FlagIndex, so both lists must keep the same order. The names must also match what
// flagFieldName builds, because SetMailFlag and GetMailFlag reach these fields through it.
constexpr const char* kFlagFields[kFlagCount] = {
    "vnx-imap-seen", "vnx-imap-answered", "vnx-imap-deleted", "vnx-imap-flagged", "vnx-imap-draft"};

// GetMailFlag compares against "YES", so writer and reader depend on this spelling.
const char* yesNo(bool on)
{
    return on ? "YES" : "NO";
}

// Must run before any bookkeeping field is set, since it would delete the library's own fields
// just as readily as those that arrived with the message.
void removeIncomingFields(Email2& email)
{
    const size_t prefixLength = std::strlen(kFieldPrefix);
    // Walks from the last field to the first, so that removing one does not shift the fields still
    // to be visited.
    for (int i = email.getNumHeaderFields() - 1; i >= 0; --i) {
        StringBuffer name;
        if (!email.getHeaderFieldName(i, name)) continue;
        // The comparison covers only the prefix length and ignores case: "VNX-Imap-UID" and
        // "vnx-imap-anything" both match, while "vnx-mailer" stays. Removal uses the name as the
        // message spelled it.
        if (strncasecmp(name.getString(), kFieldPrefix, prefixLength) == 0)
            email.removeFieldOnly(name.getString());
    }
}

// Writes all five fields, including "NO" for flags that are off, so a repeated call from
// RefetchMailFlags overwrites an earlier "YES".
void setFlagFields(Email2& email, const bool flags[kFlagCount])
{
    for (int i = 0; i < kFlagCount; ++i)
        email.setHeaderField(kFlagFields[i], yesNo(flags[i]));
}

void setIdFields(Email2& email, u32 id, bool byUid)
{
    // A sequence number is not recorded as an id because it can come to mean another message after
    // an expunge. An e-mail fetched that way has no UID field, and recordedUid then fails for
    // SetMailFlag and RefetchMailFlags.
    if (byUid) email.setHeaderField("vnx-imap-uid", std::to_string(id).c_str());
    email.setHeaderField("vnx-imap-isUid", byUid ? "YES" : "NO");
}

// Records the facts of a header fetch. The size and attachment fields matter here because the
// loaded e-mail holds only a header, so GetMailSize and its siblings could not work them out from
// the content.
void setSummaryFields(Email2& email, const ImapMsgSummary& summary)
{
    removeIncomingFields(email);
    // summary.id is an int; the cast brings back a UID above 2147483647 that was stored as a
    // negative number, so -2 is written as 4294967294.
    setIdFields(email, static_cast<u32>(summary.id), summary.isUid);
    const bool flags[kFlagCount] = {summary.seen, summary.answered, summary.deleted,
                                    summary.flagged, summary.draft};
    setFlagFields(email, flags);
    email.setHeaderField("vnx-imap-totalSize", std::to_string(summary.size).c_str());
    const int n = summary.getNumAttachments();
    email.setHeaderField("vnx-imap-numAttach", std::to_string(n).c_str());
    for (int i = 0; i < n; ++i) {
        const ImapAttachment* attachment = summary.getAttachment(i);
        // A null entry writes no fields but keeps its number: with entry 1 missing out of three,
        // fields 1 and 3 are written and numAttach still says 3.
        if (!attachment) continue;
        // Field numbers start at 1 while attachment indexes start at 0. GetMailAttachSize and
        // GetMailAttachFilename add the same 1 when they read.
        const std::string number = std::to_string(i + 1);
        email.setHeaderField(("vnx-imap-attach-nm-" + number).c_str(),
                             attachment->filename.getString());
        email.setHeaderField(("vnx-imap-attach-sz-" + number).c_str(),
                             std::to_string(attachment->size).c_str());
    }
}

// The value of a bookkeeping field; false when the e-mail has none.
bool fieldValue(ClsEmail& email, const char* name, StringBuffer& out)
{
    out.clear();
    Email2* engine = email.getEmail2();
    // A field that is there but empty counts as absent, which sends the callers to their fallback.
    return engine && engine->getHeaderField(name, out) && out.getSize() != 0;
}

// A decimal field value within 0..INT_MAX (or the u32 range for UIDs); false otherwise.
bool decimalValue(const StringBuffer& text, unsigned long max, unsigned long& out)
{
    StringBuffer trimmed;
    trimmed.setStringSb(text);
    trimmed.trimWhitespace();
    const char* p = trimmed.getString();
    // strtoull itself would accept a sign and turn "-1" into a huge positive value, so the text
    // has to start with a digit. This also refuses empty text.
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not reset it on success, so a leftover
    // value from an earlier call must be cleared first.
    errno = 0;
    const unsigned long long value = std::strtoull(p, &end, 10);
    // The whole text must be digits and the value within max. With the UID limit, "4294967295"
    // passes, while "4294967296" and "12x" are refused. The comparison happens before the cast, so
    // a narrower unsigned long cannot cut the value down unnoticed. On failure out is untouched.
    if (errno != 0 || *end != '\0' || value > max) return false;
    out = static_cast<unsigned long>(value);
    return true;
}

// present tells a missing field from an unreadable one. Missing gives 0 with present false, and
// the caller asks the e-mail itself; a value such as "12x" gives 0 with present true, and the
// caller returns that 0.
int intField(ClsEmail& email, const char* name, bool& present)
{
    StringBuffer text;
    unsigned long value = 0;
    present = fieldValue(email, name, text);
    if (!present) return 0;
    return decimalValue(text, 0x7fffffffUL, value) ? static_cast<int>(value) : 0;
}

} // namespace

// ---- Single fetches

bool ClsImap::fetchSingleComplete(u32 id, bool byUid, StringBuffer& mime, bool flags[5])
{
    LogContextExitor ctx(&m_log, byUid ? "UidFetchSingleComplete" : "FetchSingleComplete");
    ImapResultSet rs;
    const bool sent = byUid ? m_imap.uidFetchSingleComplete(id, rs, m_log)
                            : m_imap.fetchSingleComplete(id, rs, m_log);
    // LastResponse keeps the lines only when the fetch fails; on success it is replaced below,
    // so a large message is not joined into it first.
    if (!sent || !rs.isOK()) setLastResponse(rs.getArray());
    // No server verdict exists in this case, so the status is not looked at.
    if (!sent) return false;
    if (!rs.isOK()) {
        m_log.logError(byUid ? "Failed to fetch email by UID"
                             : "Failed to fetch email by sequence number");
        m_log.logData(byUid ? "uid" : "seqNum", std::to_string(id).c_str());
        StringBuffer trimmed;
        // Reads the response lines that setLastResponse stored above, so that call has to come
        // first.
        trimmed.setStringSb(m_lastResponse);
        trimmed.trimWhitespace();
        m_log.logData("ImapResponse", trimmed.getString());
        return false;
    }
    // getFetchedMessage takes the flags in a different order from FlagIndex (deleted and flagged
    // come before answered). Named locals keep the two orders from being mixed up.
    bool seen = false, deleted = false, flagged = false, answered = false, draft = false;
    const bool ok = rs.getFetchedMessage(mime, seen, deleted, flagged, answered, draft, &m_log);
    flags[kSeen] = seen;
    flags[kAnswered] = answered;
    flags[kDeleted] = deleted;
    flags[kFlagged] = flagged;
    flags[kDraft] = draft;
    if (!ok && !byUid) {
        m_log.logData("seqNum", std::to_string(id).c_str());
        m_lastResponse.setString("Failed to Fetch message from IMAP server, message ID = ");
    } else {
        m_lastResponse.setString("Fetch single complete, message ID = ");
    }
    m_lastResponse.append(std::to_string(id).c_str());
    return ok;
}

bool ClsImap::FetchSingleAsMime(int id, bool byUid, XString& out)
{
    // Cleared before the frame starts, so out is empty on every failure path.
    out.clear();
    CallFrame frame(*this, "FetchSingleAsMime", true);
    return frame.run(false, [&] {
        StringBuffer mime;
        bool flags[kFlagCount] = {};
        // The cast keeps the 32 bits, so a UID above 2147483647 passed as a negative int reaches
        // the server as meant: -1 becomes 4294967295.
        if (!fetchSingleComplete(static_cast<u32>(id), byUid, mime, flags)) return false;
        out.setFromAnsi(mime.getString());
        return true;
    });
}

std::unique_ptr<ClsEmail> ClsImap::loadMime(const StringBuffer& text, bool unwrapSecurity,
                                            StringBuffer& logText)
{
    // A temporary mail manager loads the text, so its log holds only this load.
    ClsMailMan loader;
    loader.put_AutoUnwrapSecurity(unwrapSecurity);
    return loadMimeWith(loader, text, logText);
}

std::unique_ptr<ClsEmail> ClsImap::loadMimeWith(ClsMailMan& loader, const StringBuffer& text,
                                                StringBuffer& logText)
{
    std::unique_ptr<ClsEmail> email(loader.LoadMime(text));
    logText.clear();
    // The log is read only after a failed load; on success logText comes back empty.
    if (!email) loader.getTextLog(logText);
    return email;
}

// Turns one fetched message into an e-mail with its bookkeeping fields. Both FetchSingle and
// FetchBundle go through here, so their e-mails carry the same fields.
ClsEmail* ClsImap::fetchSingleEmail(u32 id, bool byUid)
{
    StringBuffer mime;
    bool flags[kFlagCount] = {};
    if (!fetchSingleComplete(id, byUid, mime, flags)) return nullptr;
    StringBuffer loaderLog;
    std::unique_ptr<ClsEmail> email = loadMime(mime, m_autoUnwrapSecurity, loaderLog);
    Email2* engine = email ? email->getEmail2() : nullptr;
    if (!engine) {
        m_log.logError("Failed to load MIME");
        m_log.logData("info", loaderLog.getString());
        return nullptr;
    }
    // Cleaning comes first, then the library's own fields. It acts on the e-mail as loaded, after
    // any unwrapping, so fields that surface from an unwrapped message are covered too.
    removeIncomingFields(*engine);
    setIdFields(*engine, id, byUid);
    setFlagFields(*engine, flags);
    // Until this point the unique_ptr frees the e-mail on every early return; from here on the
    // caller owns it.
    return email.release();
}

ClsEmail* ClsImap::FetchSingle(int id, bool byUid)
{
    CallFrame frame(*this, "FetchSingle", true);
    return frame.run<ClsEmail*>(nullptr,
                                [&] { return fetchSingleEmail(static_cast<u32>(id), byUid); });
}

// Fetches message by message, one command each. Failures are skipped, so the bundle can be smaller
// than the set, or even empty, without being null. LastResponse describes only the last message
// tried.
ClsEmailBundle* ClsImap::FetchBundle(ClsMessageSet* set)
{
    CallFrame frame(*this, "FetchBundle");
    return frame.run<ClsEmailBundle*>(nullptr, [&]() -> ClsEmailBundle* {
        auto bundle = std::make_unique<ClsEmailBundle>();
        if (!set) {
            m_log.logError("The message set is NULL.");
            return nullptr;
        }
        for (int i = 0; i < set->GetCount(); ++i) {
            std::unique_ptr<ClsEmail> email(
                fetchSingleEmail(static_cast<u32>(set->GetId(i)), set->HasUids()));
            if (email) bundle->adoptEmail(std::move(email));
        }
        return bundle.release();
    });
}

// The flags come with each message but are dropped, since plain text has no place for them. An
// entry's position can differ from its position in the set once a message has been skipped.
ClsStringArray* ClsImap::FetchBundleAsMime(ClsMessageSet* set)
{
    CallFrame frame(*this, "FetchBundleAsMime");
    return frame.run<ClsStringArray*>(nullptr, [&]() -> ClsStringArray* {
        auto texts = std::make_unique<ClsStringArray>();
        if (!set) {
            m_log.logError("The message set is NULL.");
            return nullptr;
        }
        for (int i = 0; i < set->GetCount(); ++i) {
            StringBuffer mime;
            bool flags[kFlagCount] = {};
            if (!fetchSingleComplete(static_cast<u32>(set->GetId(i)), set->HasUids(), mime, flags))
                continue;
            // The fetched text itself goes into the array; one with a NUL byte is added as
            // Append adds it (up to the NUL).
            if (std::memchr(mime.getString(), 0, mime.getSize()))
                texts->Append(mime.getString());
            else
                texts->addStringBuffer(new StringBuffer(std::move(mime)));
        }
        return texts.release();
    });
}

// ---- Header fetches

bool ClsImap::fetchSummary(u32 id, bool byUid, ImapMsgSummary& out)
{
    LogContextExitor ctx(&m_log, "FetchSummary");
    ImapResultSet rs;
    const bool sent = m_imap.fetchSummary(id, byUid, rs, m_log);
    setLastResponse(rs.getArray());
    if (!sent) return false;
    if (!rs.isOK()) {
        m_log.logError("Failed to fetch email summary");
        m_log.logData("msgID", std::to_string(id).c_str());
        m_log.logDataLong("bUid", byUid ? 1 : 0);
        StringBuffer trimmed;
        trimmed.setStringSb(m_lastResponse);
        trimmed.trimWhitespace();
        m_log.logData("ImapResponse", trimmed.getString());
        return false;
    }
    if (!rs.parseSummary(out)) {
        m_log.logError("The response holds no message header.");
        return false;
    }
    // Set after parsing, so the summary carries the id and the kind of id that were asked for.
    // setSummaryFields records these two on the e-mail.
    out.id = static_cast<int>(id);
    out.isUid = byUid;
    return true;
}

ClsEmail* ClsImap::FetchSingleHeader(int id, bool byUid)
{
    CallFrame frame(*this, "FetchSingleHeader", true);
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        ImapMsgSummary summary;
        if (!fetchSummary(static_cast<u32>(id), byUid, summary)) return nullptr;
        StringBuffer loaderLog;
        std::unique_ptr<ClsEmail> email = loadMime(summary.header, false, loaderLog);
        Email2* engine = email ? email->getEmail2() : nullptr;
        if (!engine) return nullptr;
        setSummaryFields(*engine, summary);
        return email.release();
    });
}

// A NO or BAD status does not make this fail; FetchHeaders sorts out the resulting group without a
// header. Results gather in out over several calls, while LastResponse is replaced each time and
// ends with the lines of the last set.
bool ClsImap::fetchMultipleSummaries(const char* setText, bool byUid, ExtPtrArray& out)
{
    LogContextExitor ctx(&m_log, "FetchMultipleSummaries");
    ImapResultSet rs;
    const bool ok = m_imap.fetchMultipleSummaries(setText, byUid, rs, m_log);
    setLastResponse(rs.getArray());
    if (!ok) return false;
    rs.parseMultipleSummaries(byUid, out);
    return true;
}

// Works in two passes: first all sets are fetched into summaries, then each summary is loaded as
// an e-mail. The bundle follows the order of the summaries, not necessarily that of the ids in the
// set.
ClsEmailBundle* ClsImap::FetchHeaders(ClsMessageSet* set)
{
    CallFrame frame(*this, "FetchHeaders");
    return frame.run<ClsEmailBundle*>(nullptr, [&]() -> ClsEmailBundle* {
        if (!set) {
            m_log.logError("The message set is NULL.");
            return nullptr;
        }
        auto bundle = std::make_unique<ClsEmailBundle>();
        const bool byUid = set->HasUids();
        m_log.logDataLong("messageCount", set->GetCount());
        m_log.logData("fetchMethod",
                      byUid ? "Fetching headers by UID" : "Fetching headers by sequence numbers");

        ExtPtrArray fetchSets, summaries;
        // Both arrays hold raw pointers. This guard frees their elements on every way out,
        // exceptions included, and being declared after the arrays it runs while they still exist.
        struct Cleanup {
            ExtPtrArray& sets;
            ExtPtrArray& summaries;
            ~Cleanup()
            {
                sets.deleteAllAs<StringBuffer>();
                summaries.deleteAllObjects();
            }
        } cleanup{fetchSets, summaries};

        set->getFetchSets(kMaxIdsPerFetch, fetchSets);
        m_log.logDataLong("numFetchSets", fetchSets.getSize());
        for (int i = 0; i < fetchSets.getSize(); ++i) {
            const auto* ids = static_cast<const StringBuffer*>(fetchSets.elementAt(i));
            m_log.logData("fetching", ids->getString());
            if (!fetchMultipleSummaries(ids->getString(), byUid, summaries)) {
                m_log.logError("Failed to fetch multiple summaries");
                // A failed command ends the fetching but not the operation: if the third set
                // fails, the headers from the first two still become e-mails.
                break;
            }
        }

        m_log.logDataLong("numHeadersFetched", summaries.getSize());
        // One temporary mail manager for all headers: building one per header cost more than
        // loading the header. A header alone holds nothing to verify or decrypt: loaded
        // without unwrapping.
        ClsMailMan loader;
        loader.put_AutoUnwrapSecurity(false);
        for (int i = 0; i < summaries.getSize(); ++i) {
            const auto* summary = static_cast<const ImapMsgSummary*>(summaries.objectAt(i));
            // A response that held no message (a set refused with NO or BAD) still forms a
            // group of its own; it names no message and so gives no e-mail.
            if (summary->header.getSize() == 0) {
                m_log.logInfo("A response without a message header was skipped.");
                continue;
            }
            StringBuffer loaderLog;
            std::unique_ptr<ClsEmail> email = loadMimeWith(loader, summary->header, loaderLog);
            Email2* engine = email ? email->getEmail2() : nullptr;
            if (!engine) {
                m_log.logError("MailMan.LoadMime failed.");
                m_log.logData("mailmanLog", loaderLog.getString());
                continue;
            }
            setSummaryFields(*engine, *summary);
            bundle->adoptEmail(std::move(email));
        }
        return bundle.release();
    });
}

// ---- Working on fetched e-mails

bool ClsImap::recordedUid(ClsEmail& email, u32& uid)
{
    StringBuffer text;
    unsigned long value = 0;
    if (!fieldValue(email, "vnx-imap-uid", text) || !decimalValue(text, 0xffffffffUL, value))
        return false;
    uid = static_cast<u32>(value);
    return true;
}

// UIDs belong to one mailbox and the e-mail does not record which, so the mailbox it was fetched
// from must be the selected one when this is called.
bool ClsImap::SetMailFlag(ClsEmail* email, XString& flagName, int value)
{
    CallFrame frame(*this, "SetMailFlag");
    return frame.run(false, [&] {
        if (!email) {
            m_log.logError("email parameter is NULL");
            return false;
        }
        u32 uid = 0;
        if (!recordedUid(*email, uid)) {
            m_log.logError("Failed to get UID for email");
            return false;
        }
        StringBuffer name, field;
        if (!argumentText(flagName, "flag", name)) return false;
        // Checked before the STORE, so a name that could not be recorded on the e-mail is never
        // sent.
        if (!flagFieldName(name.getString(), field)) {
            m_log.logError("Not a flag name that IMAP can carry.");
            return false;
        }
        // The server comes first: if the store fails, the e-mail keeps its old value. For "$Junk"
        // with value 1, the field "vnx-imap-$junk" becomes "YES" only after this succeeds.
        if (!setFlagInner(uid, true, name.getString(), value != 0)) return false;
        Email2* engine = email->getEmail2();
        if (engine) engine->setHeaderField(field.getString(), yesNo(value != 0));
        return true;
    });
}

// A 0 can also mean that nothing is recorded. The fetches record only the five system flags, so a
// keyword set on the server reads as 0 here until SetMailFlag has stored it through this e-mail.
int ClsImap::GetMailFlag(ClsEmail* email, XString& flagName)
{
    CallFrame frame(*this, "GetMailFlag");
    return frame.run(0, [&] {
        StringBuffer field, text;
        if (!email || !flagFieldName(flagName.getUtf8(), field)) return 0;
        if (!fieldValue(*email, field.getString(), text)) return 0;
        text.trimWhitespace();
        return text.equalsIgnoreCase("YES") ? 1 : 0;
    });
}

// flags is written only on success. LastResponse then becomes a short text with the id; after a
// failure it keeps the server's lines.
bool ClsImap::fetchFlagsInner(u32 id, bool byUid, bool flags[5])
{
    LogContextExitor ctx(&m_log, "FetchFlags");
    ImapResultSet rs;
    const bool ok = m_imap.fetchFlags(id, byUid, rs, m_log);
    setLastResponse(rs.getArray());
    if (!ok) return false;
    bool seen = false, deleted = false, flagged = false, answered = false, draft = false;
    if (!rs.isOK() || !rs.getFlags(seen, deleted, flagged, answered, draft)) {
        m_log.logError("Failed to fetch the flags.");
        return false;
    }
    flags[kSeen] = seen;
    flags[kAnswered] = answered;
    flags[kDeleted] = deleted;
    flags[kFlagged] = flagged;
    flags[kDraft] = draft;
    m_lastResponse.setString("Fetch flags, message ID = ");
    m_lastResponse.append(std::to_string(id).c_str());
    return true;
}

bool ClsImap::RefetchMailFlags(ClsEmail* email)
{
    CallFrame frame(*this, "RefetchMailFlags");
    return frame.run(false, [&] {
        u32 uid = 0;
        if (!email || !recordedUid(*email, uid)) return false;
        bool flags[kFlagCount] = {};
        if (!fetchFlagsInner(uid, true, flags)) return false;
        Email2* engine = email->getEmail2();
        if (!engine) return false;
        // Only the five system fields are rewritten; keyword fields left by SetMailFlag keep their
        // values.
        setFlagFields(*engine, flags);
        return true;
    });
}

int ClsImap::GetMailSize(ClsEmail* email)
{
    CallFrame frame(*this, "GetMailSize");
    return frame.run(0, [&] {
        if (!email) return 0;
        bool present = false;
        // After a header fetch this is the size the server gave for the message, where get_Size
        // would see only the header. A full fetch records no size, so it takes the fallback.
        const int recorded = intField(*email, "vnx-imap-totalSize", present);
        return present ? recorded : email->get_Size();
    });
}

int ClsImap::GetMailNumAttach(ClsEmail* email)
{
    CallFrame frame(*this, "GetMailNumAttach");
    return frame.run(0, [&] {
        if (!email) return 0;
        bool present = false;
        // A recorded "0" counts as present, so a header fetch that found no attachments returns 0
        // without asking the e-mail.
        const int recorded = intField(*email, "vnx-imap-numAttach", present);
        return present ? recorded : email->get_NumAttachments();
    });
}

int ClsImap::GetMailAttachSize(ClsEmail* email, int index)
{
    CallFrame frame(*this, "GetMailAttachSize");
    return frame.run(0, [&] {
        // Negative indexes stop here, before the shift by one: index -1 would otherwise look up
        // field number 0.
        if (!email || index < 0) return 0;
        bool present = false;
        const std::string field = "vnx-imap-attach-sz-" + std::to_string(index + 1);
        const int recorded = intField(*email, field.c_str(), present);
        return present ? recorded : email->GetAttachmentSize(index);
    });
}

bool ClsImap::GetMailAttachFilename(ClsEmail* email, int index, XString& out)
{
    out.clear();
    CallFrame frame(*this, "GetMailAttachFilename");
    return frame.run(false, [&] {
        if (!email || index < 0) return false;
        StringBuffer text;
        const std::string field = "vnx-imap-attach-nm-" + std::to_string(index + 1);
        // An attachment recorded with an empty name counts as having no field, so the e-mail
        // itself is asked for the name.
        if (fieldValue(*email, field.c_str(), text)) {
            out.setFromUtf8(text.getString());
            return true;
        }
        return email->GetAttachmentFilenameX(index, out);
    });
}

} // namespace varnock
