/*
 * Keeps an ordered list of e-mails that the bundle owns, and adds, fetches, removes, sorts, saves
 * and loads them. E-mails enter either by handing over ownership or as clones, and leave as
 * borrowed pointers or as fresh clones. Saving goes through one renderer and loading through one
 * parser, whether the text sits in memory or in a file. The renderer writes the last e-mail first
 * and the loader walks the parsed list backwards, so the two must change together. Sorting
 * reorders the pointers and leaves the e-mail objects where they are.
 */
#include <varnock/email/ClsEmailBundle.h>

#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/platform/FileTime.h>
#include <varnock/text/ClsStringArray.h>

#include <algorithm>
#include <string>

namespace varnock {

namespace {

// SaveXml alone writes this; the text from GetXml starts directly at the email_bundle element.
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" ?>\n";
constexpr const char* kMessageTag = "mime_message";

std::string textOf(const StringBuffer& s)
{
    return std::string(s.getString(), s.getSize());
}

// Read from the engine, not through ClsEmail::GetHeaderField, whose frame would clear the log of
// every e-mail compared.
std::string messageIdOf(const Email2& e)
{
    StringBuffer id;
    e.getHeaderField("message-id", id);
    return textOf(id);
}

// The e-mail's date as a 64-bit file time (UTC, so an hour repeated by a change of the local
// zone cannot reorder two e-mails); 0 for a date that names no real time.
u64 fileTimeOf(const Email2& e)
{
    SYSTEMTIME st;
    e.getDate(st);
    FILETIME ft;
    return systemTimeToFileTime(&st, &ft) ? fileTimeToU64(ft) : 0;
}

} // namespace

ClsEmailBundle::ClsEmailBundle() = default;

ClsEmailBundle::~ClsEmailBundle() = default;

// ---- Adding, reading and removing

bool ClsEmailBundle::adoptEmail(ClsEmail* email)
{
    // Ownership is taken before anything can fail, so the caller must not use or delete the
    // pointer afterwards, even when the result is false.
    std::unique_ptr<ClsEmail> owned(email);
    return adoptEmail(std::move(owned));
}

bool ClsEmailBundle::adoptEmail(std::unique_ptr<ClsEmail> email)
{
    m_log.clearLog();
    if (!email) return false;
    return runNoThrow(false, [&] {
        // If the list cannot grow, push_back leaves it unchanged and the e-mail is deleted with
        // the parameter.
        m_emails.push_back(std::move(email));
        return true;
    });
}

// The pointer is borrowed: it stays valid across a sort, but not after the e-mail is removed or
// the bundle is destroyed. An index out of range gives null.
ClsEmail* ClsEmailBundle::getEmailAt(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_emails.size()) return nullptr;
    return m_emails[static_cast<size_t>(index)].get();
}

bool ClsEmailBundle::CopyAndAddEmail(ClsEmail* email)
{
    CallFrame frame(*this, "AddEmail");
    return frame.run(false, [&] {
        if (email == nullptr) {
            m_log.logError("No Email was provided");
            return false;
        }
        // The bundle stores its own clone, so the caller keeps the e-mail it passed in and later
        // changes to either do not go through this list.
        std::unique_ptr<ClsEmail> copy(email->Clone());
        if (!copy) {
            m_log.logError("Failed to clone email");
            return false;
        }
        m_emails.push_back(std::move(copy));
        return true;
    });
}

// The clone belongs to the caller. A null result means a bad index or a failed clone, and neither
// case logs an error here.
ClsEmail* ClsEmailBundle::GetCopyOfEmail(int index)
{
    CallFrame frame(*this, "GetEmail");
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        ClsEmail* email = getEmailAt(index);
        return email ? email->Clone() : nullptr;
    });
}

// Matches by UIDL over the whole list first, and by Message-ID only if that finds nothing. At most
// one e-mail goes: if two entries share the Message-ID, the later one stays.
bool ClsEmailBundle::RemoveEmail(ClsEmail* email)
{
    CallFrame frame(*this, "RemoveEmail");
    return frame.run(false, [&] {
        if (email == nullptr || email->getEmail2() == nullptr) {
            m_log.logError("No Email was provided");
            return false;
        }
        auto removeFirst = [&](auto matches) {
            for (auto it = m_emails.begin(); it != m_emails.end(); ++it) {
                if (matches(**it)) {
                    // Taken out before it is deleted: the given e-mail may be this one.
                    std::unique_ptr<ClsEmail> gone = std::move(*it);
                    m_emails.erase(it);
                    return true;
                }
            }
            return false;
        };
        if (removeFirst([&](ClsEmail& e) { return e.sameUidl(*email); })) return true;
        // The ID is copied into a string before the second search, so it does not depend on the
        // given e-mail, which that search may delete.
        const std::string id = messageIdOf(*email->getEmail2());
        // An empty ID must not be searched for, since it would match the first e-mail that also
        // has none.
        return !id.empty() && removeFirst([&](ClsEmail& e) {
            const Email2* engine = e.getEmail2();
            return engine && messageIdOf(*engine) == id;
        });
    });
}

ClsStringArray* ClsEmailBundle::GetUidls()
{
    CallFrame frame(*this, "GetUidls");
    return frame.run<ClsStringArray*>(nullptr, [&]() -> ClsStringArray* {
        std::unique_ptr<ClsStringArray> out(new ClsStringArray());
        for (const std::unique_ptr<ClsEmail>& email : m_emails) {
            StringBuffer uidl;
            // E-mails without a UIDL are skipped, so positions in the result need not match bundle
            // indexes: if the second of three has none, the third e-mail's UIDL is at index 1.
            if (email->get_Uidl(uidl) && uidl.getSize()) out->appendString(uidl.getString());
        }
        return out.release();
    });
}

// ---- Sorting

void ClsEmailBundle::SortBySubject(bool ascending)
{
    sortBy(SortKey::Subject, ascending);
}

void ClsEmailBundle::SortBySender(bool ascending)
{
    sortBy(SortKey::Sender, ascending);
}

void ClsEmailBundle::SortByRecipient(bool ascending)
{
    sortBy(SortKey::Recipient, ascending);
}

void ClsEmailBundle::SortByDate(bool ascending)
{
    sortBy(SortKey::Date, ascending);
}

// Reads each key once into a side array, sorts that, then writes the pointers back. An e-mail
// without an engine object keeps an empty text and time 0, so it comes first in ascending order.
void ClsEmailBundle::sortBy(SortKey key, bool ascending)
{
    struct Keyed {
        std::string text; // byte-wise keys
        u64 time = 0;     // the date key
        std::unique_ptr<ClsEmail> email;
    };
    runNoThrow(false, [&] {
        std::vector<Keyed> keyed(m_emails.size());
        for (size_t i = 0; i < m_emails.size(); ++i) {
            const Email2* e = m_emails[i]->getEmail2();
            Keyed& k = keyed[i];
            if (e) {
                StringBuffer text;
                switch (key) {
                case SortKey::Subject:
                    e->getSubject(text);
                    break;
                case SortKey::Sender:
                    e->getFromDecoded(text);
                    break;
                case SortKey::Recipient:
                    // Only the recipient at index 0 counts; further recipients do not break ties.
                    e->getToDecoded(0, text);
                    break;
                case SortKey::Date:
                    k.time = fileTimeOf(*e);
                    break;
                }
                k.text = textOf(text);
            }
        }
        // Nothing is moved until every key is read: running out of memory leaves the order.
        for (size_t i = 0; i < m_emails.size(); ++i)
            keyed[i].email = std::move(m_emails[i]);
        // std::string compares as unsigned bytes (char_traits<char> is memcmp).
        auto less = [key](const Keyed& a, const Keyed& b) {
            // Byte order puts capitals before small letters: "Zoe" sorts ahead of "adam", as 0x5A
            // is less than 0x61.
            return key == SortKey::Date ? a.time < b.time : a.text < b.text;
        };
        // Descending swaps the arguments instead of reversing the result, so equal keys keep their
        // earlier order both ways. Subjects a1, b, a2, with a1 and a2 equal, become b, a1, a2; a
        // reversal would give b, a2, a1.
        if (ascending)
            std::stable_sort(keyed.begin(), keyed.end(), less);
        else
            std::stable_sort(keyed.begin(), keyed.end(),
                             [&](const Keyed& a, const Keyed& b) { return less(b, a); });
        // Since the move above, the list has held only null pointers. This refills the same number
        // of slots without allocating, so it cannot fail halfway.
        for (size_t i = 0; i < keyed.size(); ++i)
            m_emails[i] = std::move(keyed[i].email);
        return true;
    });
}

// ---- XML

void ClsEmailBundle::renderXml(StringBuffer& out)
{
    out.append("<email_bundle>\n");
    // Testing before decrementing lets the unsigned index stop after 0 without wrapping, and an
    // empty bundle writes just the outer element.
    for (size_t i = m_emails.size(); i-- > 0;) {
        Email2* e = m_emails[i]->getEmail2();
        if (e) e->getXml(out, true, &m_log);
    }
    out.append("</email_bundle>\n");
}

bool ClsEmailBundle::GetXmlX(XString& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        StringBuffer xml;
        if (!GetXml(xml)) return false;
        out.setFromUtf8(xml.getString());
        return true;
    });
}

bool ClsEmailBundle::GetXml(StringBuffer& out)
{
    CallFrame frame(*this, "GetXml");
    return frame.run(false, [&] {
        // Rendered into a local buffer first, so a failure while rendering leaves the caller's
        // text as it was; GetXmlX, by contrast, clears its output at the start.
        StringBuffer xml;
        renderXml(xml);
        out.setStringSb(xml);
        return true;
    });
}

bool ClsEmailBundle::SaveXmlX(XString& path)
{
    return runNoThrow(false, [&] { return SaveXml(path.getUtf8()); });
}

bool ClsEmailBundle::SaveXml(const char* utf8Path)
{
    CallFrame frame(*this, "SaveXmlBundle");
    return frame.run(false, [&] {
        const char* path = utf8Path ? utf8Path : "";
        StringBuffer xml(kXmlDeclaration);
        // The whole document is built in memory before the file is touched, so a rendering failure
        // does not disturb an existing file.
        renderXml(xml);
        if (!FileSys::writeEntireFileUtf8(path, xml.getString(), xml.getSize(), &m_log)) {
            m_log.logError("Failed to write XML file");
            m_log.logData("filename", path);
            return false;
        }
        return true;
    });
}

// False means the text could not be parsed. A message that yields no e-mail is skipped without
// failing the call, so true can come with nothing appended to the output.
bool ClsEmailBundle::emailsFromXml(const StringBuffer& xml, bool unwrapSecurity, bool saveCerts,
                                   std::vector<std::unique_ptr<Email2>>& out, LogBase* log)
{
    OwnedPtrArray<MimeMessage2> messages;
    if (!MimeMessage2::xmlToMime(xml, kMessageTag, messages, true, log)) return false;
    for (int i = 0; i < messages.getSize(); ++i) {
        std::unique_ptr<Email2> e =
            Email2::createFromMimeMessage(*messages.elementAt(i), unwrapSecurity, saveCerts, log);
        if (e) out.push_back(std::move(e));
    }
    return true;
}

// Adds to the e-mails already present instead of replacing them, and changes the list only once
// every new e-mail has been built.
bool ClsEmailBundle::addFromXml(const StringBuffer& xml)
{
    std::vector<std::unique_ptr<Email2>> emails;
    if (!emailsFromXml(xml, false, false, emails, &m_log)) {
        m_log.logError("The text is not XML.");
        return false;
    }
    std::vector<std::unique_ptr<ClsEmail>> built;
    // With the room set aside, emplace_back cannot fail to grow and leak the e-mail just created
    // with new.
    built.reserve(emails.size());
    // E-mails A, B, C are saved as C, B, A; walking the parsed list from its end appends them as
    // A, B, C again.
    for (auto e = emails.rbegin(); e != emails.rend(); ++e) {
        (*e)->fix8bitEncodings();
        (*e)->setSourceKind(Email2::kSourceXml);
        built.emplace_back(new ClsEmail(std::move(*e)));
    }
    // Growing first means the moves below cannot throw, so the bundle gets all the new e-mails or
    // none: 2 present and 3 loaded reserve 5.
    m_emails.reserve(m_emails.size() + built.size());
    for (std::unique_ptr<ClsEmail>& email : built)
        m_emails.push_back(std::move(email));
    m_log.logDataLong("num_emails_added", static_cast<s32>(built.size()));
    return true;
}

bool ClsEmailBundle::LoadXmlX(XString& path)
{
    // The path is converted before LoadXml opens its own frame, so the conversion needs this outer
    // guard.
    return runNoThrow(false, [&] { return LoadXml(path.getUtf8()); });
}

bool ClsEmailBundle::LoadXml(const char* utf8Path)
{
    CallFrame frame(*this, "LoadXml");
    return frame.run(false, [&] {
        std::unique_ptr<StringBuffer> text(
            StringBuffer::createFromFile(utf8Path ? utf8Path : "", &m_log));
        if (!text) {
            m_log.logError("Failed to read XML file");
            m_log.logData("filename", utf8Path ? utf8Path : "");
            return false;
        }
        return addFromXml(*text);
    });
}

bool ClsEmailBundle::LoadXmlStringX(XString& xml)
{
    return runNoThrow(false, [&] { return LoadXmlString(xml.getUtf8Sb()); });
}

bool ClsEmailBundle::LoadXmlString(const StringBuffer& xml)
{
    CallFrame frame(*this, "LoadXmlString");
    return frame.run(false, [&] { return addFromXml(xml); });
}

} // namespace varnock
