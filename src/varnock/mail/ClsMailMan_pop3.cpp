// The mail manager's POP3 side: the members that read and delete mail through the retrieval
// engine (MailMan) and turn its results into public objects.
//
// Progress: a monitor with a total of 1000 runs for every retrieval; the engine sees it only when
// the caller gave an event.
//
// Results: the delete members are true only when the server accepted every DELE they asked for;
// TransferMail returns what it fetched, and names in the log any message it could not delete
// (that message is still on the server).
#include <varnock/mail/ClsMailMan.h>

#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/MailBundle.h>
#include <varnock/text/ClsStringArray.h>

#include <memory>

namespace varnock {

namespace {

constexpr u32 kProgressTotal = 1000;
constexpr const char* kEmptyUidl = "UIDL parameter is empty.";
constexpr const char* kNullArray = "UIDL array input parameter is NULL";
constexpr const char* kNullEmail = "Null email reference";
constexpr const char* kFetchFailed = "Failed to fetch email from mail server";

// Moves the e-mails into a new bundle in order; kind >= 0 is recorded as each one's source kind.
ClsEmailBundle* toPublicBundle(MailBundle& mail, int kind)
{
    std::unique_ptr<ClsEmailBundle> bundle(new ClsEmailBundle());
    while (mail.getCount() > 0) {
        std::unique_ptr<Email2> e = mail.removeAt(0);
        if (!e) continue;
        if (kind >= 0) e->setSourceKind(kind);
        bundle->adoptEmail(std::unique_ptr<ClsEmail>(new ClsEmail(std::move(e))));
    }
    return bundle.release();
}

// The non-empty strings of the array, copied.
void nonEmptyStrings(ClsStringArray& array, OwnedPtrArray<StringBuffer>& out)
{
    for (int i = 0; i < array.get_Count(); ++i) {
        const char* s = array.getStringPtr(i);
        if (s && *s) out.append(std::unique_ptr<StringBuffer>(new StringBuffer(s)));
    }
}

} // namespace

// ---- Settings

bool ClsMailMan::get_Pop3StartTls()
{
    return m_pop.popCache().getStartTls();
}

void ClsMailMan::put_Pop3StartTls(bool on)
{
    m_pop.popCache().setStartTls(on);
}

void ClsMailMan::preparePop()
{
    m_pop.setTlsSettings(m_pop.popCache().getStartTls(), m_allowPlaintextLogin, m_verifyServer,
                         m_trustedCaFile.getString());
}

// ---- The mailbox

int ClsMailMan::CheckMail()
{
    CallFrame frame(*this, "CheckMail");
    return frame.run(-1, [&] {
        preparePop();
        m_pop.closeSession();
        return m_pop.checkMail(&m_log);
    });
}

ClsStringArray* ClsMailMan::GetUidls()
{
    CallFrame frame(*this, "GetUidls");
    return frame.run<ClsStringArray*>(nullptr, [&]() -> ClsStringArray* {
        preparePop();
        m_pop.closeSession();
        OwnedPtrArray<StringBuffer> uidls;
        if (!m_pop.getUidls(uidls.fillTarget(), &m_log)) return nullptr;
        std::unique_ptr<ClsStringArray> out(new ClsStringArray());
        out->put_Unique(false);
        for (int i = 0; i < uidls.getSize(); ++i)
            out->Append(uidls.elementAt(i)->getString());
        m_log.logDataLong("NumUidls", out->get_Count());
        return out.release();
    });
}

bool ClsMailMan::VerifyPopLogin()
{
    CallFrame frame(*this, "VerifyPopLogin");
    return frame.run(false, [&] {
        preparePop();
        return m_pop.verifyPopLogin(&m_log);
    });
}

bool ClsMailMan::VerifyPopConnection()
{
    CallFrame frame(*this, "VerifyPopConnection");
    return frame.run(false, [&] {
        preparePop();
        return m_pop.verifyPopConnection(&m_log);
    });
}

ClsEmailBundle* ClsMailMan::mailboxFetch(PopFetch mode, int bodyLines, int first, int last,
                                         ProgressEvent* event)
{
    preparePop();
    ProgressMonitor monitor(event, kProgressTotal);
    ProgressMonitor* given = event ? &monitor : nullptr;
    const char* received = m_logMailReceivedFilename.getString();
    std::unique_ptr<MailBundle> mail;
    int kind = 7;
    switch (mode) {
    case PopFetch::Transfer: {
        int notDeleted = 0;
        mail = m_pop.transferMail(received, given, &m_log, &notDeleted);
        kind = 2;
        break;
    }
    case PopFetch::Copy:
        mail = m_pop.copyMail(received, given, &m_log);
        kind = 1;
        break;
    case PopFetch::AllHeaders:
        mail = m_pop.fetchHeaders(true, bodyLines, 0, 0, given, &m_log);
        break;
    case PopFetch::HeaderRange:
        mail = m_pop.fetchHeaders(false, bodyLines, first, last, given, &m_log);
        break;
    }
    if (!monitor.isAborted()) monitor.consumeRemaining();
    if (!mail) {
        m_log.logError("Failed to get mail.");
        return nullptr;
    }
    const bool empty = mail->getCount() == 0;
    ClsEmailBundle* bundle = toPublicBundle(*mail, kind);
    if (empty && !monitor.isAborted()) m_log.logInfo("No messages found on the POP3 server.");
    return bundle;
}

ClsEmailBundle* ClsMailMan::TransferMail(ProgressEvent* event)
{
    CallFrame frame(*this, "TransferMail");
    return frame.run<ClsEmailBundle*>(
        nullptr, [&] { return mailboxFetch(PopFetch::Transfer, 0, 0, 0, event); });
}

ClsEmailBundle* ClsMailMan::CopyMail(ProgressEvent* event)
{
    CallFrame frame(*this, "CopyMail");
    return frame.run<ClsEmailBundle*>(nullptr,
                                      [&] { return mailboxFetch(PopFetch::Copy, 0, 0, 0, event); });
}

ClsEmailBundle* ClsMailMan::GetAllHeaders(int bodyLines, ProgressEvent* event)
{
    CallFrame frame(*this, "GetAllHeaders");
    return frame.run<ClsEmailBundle*>(
        nullptr, [&] { return mailboxFetch(PopFetch::AllHeaders, bodyLines, 0, 0, event); });
}

ClsEmailBundle* ClsMailMan::GetHeaders(int bodyLines, int first, int last, ProgressEvent* event)
{
    CallFrame frame(*this, "GetHeaders");
    return frame.run<ClsEmailBundle*>(nullptr, [&] {
        return mailboxFetch(PopFetch::HeaderRange, bodyLines, first, last, event);
    });
}

// ---- Fetches by UIDL

ClsEmail* ClsMailMan::fetchEmailByUidl(const char* uidl, ProgressEvent* event)
{
    if (!uidl || !*uidl) {
        m_log.logError(kEmptyUidl);
        return nullptr;
    }
    preparePop();
    ProgressMonitor monitor(event, kProgressTotal);
    std::unique_ptr<Email2> email = m_pop.fetchByUidl(uidl, m_logMailReceivedFilename.getString(),
                                                      event ? &monitor : nullptr, true, &m_log);
    monitor.consumeRemaining();
    if (!email) {
        m_log.logData("uidl", uidl);
        m_log.logError(kFetchFailed);
        return nullptr;
    }
    email->setSourceKind(1);
    return new ClsEmail(std::move(email));
}

ClsEmail* ClsMailMan::FetchEmail(const char* uidl, ProgressEvent* event)
{
    CallFrame frame(*this, "FetchEmail");
    return frame.run<ClsEmail*>(nullptr, [&] { return fetchEmailByUidl(uidl, event); });
}

ClsEmail* ClsMailMan::FetchEmailX(XString& uidl, ProgressEvent* event)
{
    CallFrame frame(*this, "FetchEmail");
    return frame.run<ClsEmail*>(nullptr, [&] { return fetchEmailByUidl(uidl.getUtf8(), event); });
}

bool ClsMailMan::fetchMimeMember(const char* uidl, DataBuffer& out, ProgressEvent* event)
{
    out.clear();
    if (!uidl || !*uidl) {
        m_log.logError(kEmptyUidl);
        return false;
    }
    preparePop();
    ProgressMonitor monitor(event, kProgressTotal);
    const bool ok = m_pop.fetchMimeByUidl(uidl, event ? &monitor : nullptr, &m_log, out);
    monitor.consumeRemaining();
    if (!ok) {
        m_log.logData("uidl", uidl);
        m_log.logError(kFetchFailed);
    }
    return ok;
}

bool ClsMailMan::FetchMime(const char* uidl, DataBuffer& out, ProgressEvent* event)
{
    CallFrame frame(*this, "FetchMime");
    return frame.run(false, [&] { return fetchMimeMember(uidl, out, event); });
}

bool ClsMailMan::FetchMimeX(XString& uidl, DataBuffer& out, ProgressEvent* event)
{
    CallFrame frame(*this, "FetchMime");
    return frame.run(false, [&] { return fetchMimeMember(uidl.getUtf8(), out, event); });
}

ClsEmail* ClsMailMan::GetFullEmail(ClsEmail* headerOnly, ProgressEvent* event)
{
    CallFrame frame(*this, "GetFullEmail");
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        if (!headerOnly) {
            m_log.logError(kNullEmail);
            return nullptr;
        }
        StringBuffer uidl;
        headerOnly->get_Uidl(uidl);
        if (uidl.getSize() == 0) {
            m_log.logError("This email does not have a UIDL");
            return nullptr;
        }
        return fetchEmailByUidl(uidl.getString(), event);
    });
}

ClsEmailBundle* ClsMailMan::fetchMultipleUidls(ClsStringArray* uidls, bool headersOnly,
                                               int bodyLines, ProgressEvent* event)
{
    if (!uidls) {
        m_log.logError(kNullArray);
        return nullptr;
    }
    if (uidls->get_Count() == 0) return new ClsEmailBundle();
    preparePop();
    OwnedPtrArray<StringBuffer> list;
    nonEmptyStrings(*uidls, list);
    ProgressMonitor monitor(event, kProgressTotal);
    std::unique_ptr<MailBundle> mail = m_pop.fetchMultiple(
        list.fillTarget(), headersOnly, bodyLines, m_logMailReceivedFilename.getString(),
        event ? &monitor : nullptr, &m_log);
    monitor.consumeRemaining();
    if (!mail) {
        m_log.logError("Failed to fetch emails by UIDL from mail server");
        return nullptr;
    }
    return toPublicBundle(*mail, -1);
}

ClsEmailBundle* ClsMailMan::FetchMultiple(ClsStringArray* uidls, ProgressEvent* event)
{
    CallFrame frame(*this, "FetchMultiple");
    return frame.run<ClsEmailBundle*>(nullptr,
                                      [&] { return fetchMultipleUidls(uidls, false, 0, event); });
}

ClsEmailBundle* ClsMailMan::FetchMultipleHeaders(ClsStringArray* uidls, int bodyLines,
                                                 ProgressEvent* event)
{
    CallFrame frame(*this, "FetchMultipleHeaders");
    return frame.run<ClsEmailBundle*>(
        nullptr, [&] { return fetchMultipleUidls(uidls, true, bodyLines, event); });
}

// ---- Deleting

int ClsMailMan::deleteByUidlMember(const char* uidl)
{
    if (!uidl || !*uidl) {
        m_log.logError("UIDL parameter is empty");
        return -3;
    }
    preparePop();
    return m_pop.deleteByUidl(uidl, nullptr, true, &m_log) ? 1 : 0;
}

int ClsMailMan::DeleteByUidl(const char* uidl)
{
    CallFrame frame(*this, "DeleteByUidl");
    return frame.run(0, [&] { return deleteByUidlMember(uidl); });
}

int ClsMailMan::DeleteByUidlX(XString& uidl)
{
    CallFrame frame(*this, "DeleteByUidl");
    return frame.run(0, [&] { return deleteByUidlMember(uidl.getUtf8()); });
}

bool ClsMailMan::DeleteEmail(ClsEmail* email)
{
    CallFrame frame(*this, "DeleteEmail");
    return frame.run(false, [&] {
        if (!email) {
            m_log.logError(kNullEmail);
            return false;
        }
        StringBuffer uidl;
        email->get_Uidl(uidl);
        if (uidl.getSize() == 0) {
            m_log.logError("Cannot delete, message matching UIDL not found on server.");
            return false;
        }
        preparePop();
        return m_pop.deleteByUidl(uidl.getString(), nullptr, true, &m_log);
    });
}

bool ClsMailMan::DeleteMultiple(ClsStringArray* uidls)
{
    CallFrame frame(*this, "DeleteMultiple");
    return frame.run(false, [&] {
        if (!uidls) {
            m_log.logError(kNullArray);
            return false;
        }
        if (uidls->get_Count() == 0) return true;
        preparePop();
        OwnedPtrArray<StringBuffer> list;
        for (int i = 0; i < uidls->get_Count(); ++i) {
            const char* s = uidls->getStringPtr(i);
            list.append(std::unique_ptr<StringBuffer>(new StringBuffer(s ? s : "")));
        }
        return m_pop.deleteUidls(list.fillTarget(), nullptr, true, &m_log);
    });
}

bool ClsMailMan::DeleteBundle(ClsEmailBundle* bundle)
{
    CallFrame frame(*this, "DeleteBundle");
    return frame.run(false, [&] {
        if (!bundle) {
            m_log.logError("Bundle input parameter is NULL");
            return false;
        }
        OwnedPtrArray<StringBuffer> list;
        for (int i = 0; i < bundle->get_MessageCount(); ++i) {
            ClsEmail* e = bundle->getEmailAt(i);
            if (!e) continue;
            std::unique_ptr<StringBuffer> uidl(new StringBuffer());
            e->get_Uidl(*uidl);
            if (uidl->getSize()) list.append(std::move(uidl));
        }
        if (list.getSize() == 0) return true;
        preparePop();
        return m_pop.deleteUidls(list.fillTarget(), nullptr, true, &m_log);
    });
}

} // namespace varnock
