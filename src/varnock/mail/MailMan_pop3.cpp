// MailMan: POP3 retrieval over the session cache.
//
// Each operation configures the cache from the settings, works over one session and ends it.
// What keeps the mailbox safe lives in the cache and is relied on here: a number is sent only in
// a session that listed the mailbox itself, a message is handed out only when it arrived whole,
// and deleteMsg deletes only what the same session fetched whole. A transfer therefore deletes
// exactly the messages it returns that the server still holds, and reports those it could not.
#include <varnock/mail/MailMan.h>

#include <varnock/email/Expression.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/ProgressMonitor.h>

#include <algorithm>
#include <string>

namespace varnock {

namespace {

constexpr int kSourceCopied = 1;

std::string fieldOf(const Email2& email, const char* name)
{
    StringBuffer value;
    email.getHeaderField(name, value);
    value.trimWhitespace();
    return value.getString();
}

void stampIfUnmarked(Email2& email, const char* uidl)
{
    if (fieldOf(email, "X-UIDL").empty()) email.setHeaderField("X-UIDL", uidl);
}

} // namespace

void MailMan::setTlsSettings(bool startTls, bool allowPlaintextLogin, bool verifyServer,
                             const char* trustedCaFile)
{
    m_cache.setStartTls(startTls);
    m_cache.setAllowPlaintextLogin(allowPlaintextLogin);
    m_cache.setVerifyServer(verifyServer);
    m_cache.setTrustedCaFile(trustedCaFile);
}

void MailMan::configureCache()
{
    m_cache.configure(m_ssl, m_mailHost.getString(), m_popUsername.getString(),
                      m_popPassword.getString(), m_spa, m_port, m_readTimeoutSec,
                      m_connectTimeoutSec);
}

void MailMan::closeSession()
{
    m_cache.closeConnections();
}

int MailMan::checkMail(LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    configureCache();
    u32 count = 0, size = 0;
    const bool ok = m_cache.getStat(count, size, &l);
    closeSession();
    if (!ok) {
        l.logError("Failed to query POP3 server for number of messages");
        return -1;
    }
    const int n = static_cast<int>(std::min<u32>(count, 0x7FFFFFFF));
    l.logDataLong("message-count", n);
    return n;
}

bool MailMan::getUidls(ExtPtrArray& out, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    configureCache();
    const bool ok = m_cache.getUidls(out, &l);
    closeSession();
    return ok;
}

bool MailMan::verifyPopLogin(LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    configureCache();
    // A connection of its own: the cache's session (if any) is not disturbed.
    if (m_ssl)
        return m_cache.connectTls(m_mailHost.getString(), m_popUsername.getString(),
                                  m_popPassword.getString(), m_spa, m_port, m_readTimeoutSec,
                                  m_connectTimeoutSec, &l) != nullptr;
    return m_cache.connectPlain(m_mailHost.getString(), m_popUsername.getString(),
                                m_popPassword.getString(), m_spa, m_port, m_readTimeoutSec,
                                m_connectTimeoutSec, &l) != nullptr;
}

bool MailMan::verifyPopConnection(LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    configureCache();
    if (m_ssl)
        return m_cache.checkSslConnection(m_mailHost.getString(), m_port, m_connectTimeoutSec,
                                          m_readTimeoutSec, &l);
    return m_cache.checkConnection(m_mailHost.getString(), m_port, m_connectTimeoutSec, &l);
}

// ---- Mailbox fetches

void MailMan::applyFilter(MailBundle& bundle, LogBase& log)
{
    (void)log;
    for (int i = 0; i < bundle.getCount(); ++i)
        if (Email2* e = bundle.emailAt(i)) e->setSourceKind(kSourceCopied);
    if (m_filter.getSize() == 0) return;
    Expression expression(m_filter.getString());
    expression.verbose = true;
    for (int i = 0; i < bundle.getCount();) {
        Email2* e = bundle.emailAt(i);
        StringBuffer trace;
        if (e && expression.evaluate(*e, trace)) {
            ++i;
            continue;
        }
        bundle.removeAt(i);
    }
}

std::unique_ptr<MailBundle> MailMan::fetchAllFiltered(const char* receivedLog,
                                                      ProgressMonitor* monitor, LogBase& log)
{
    configureCache();
    if (m_filter.getSize()) log.logData("filter", m_filter.getString());
    std::unique_ptr<MailBundle> bundle = m_cache.fetchAll(
        m_sizeLimit, m_maxCount, receivedLog, m_autoSaveCerts, monitor, m_autoUnwrapSecurity, &log);
    if (!bundle) {
        closeSession();
        return nullptr;
    }
    applyFilter(*bundle, log);
    return bundle;
}

std::unique_ptr<MailBundle> MailMan::transferMail(const char* receivedLog, ProgressMonitor* monitor,
                                                  LogBase* log, int* deleteFailures)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (deleteFailures) *deleteFailures = 0;
    if (monitor) monitor->addTag("xferMail");
    std::unique_ptr<MailBundle> bundle = fetchAllFiltered(receivedLog, monitor, l);
    if (bundle) {
        int deleted = 0;
        int candidates = 0;
        for (int i = 0; i < bundle->getCount(); ++i)
            if (bundle->emailAt(i) && bundle->emailAt(i)->getPopMsgNum() >= 0) ++candidates;
        if (!deleteBundle(*bundle, monitor, &l, &deleted)) {
            const int left = candidates - deleted;
            l.logError("Not every message fetched was deleted from the POP3 server; those not "
                       "deleted stay there.");
            l.logDataLong("numNotDeleted", left);
            if (deleteFailures) *deleteFailures = left;
        }
    }
    closeSession();
    return bundle;
}

std::unique_ptr<MailBundle> MailMan::copyMail(const char* receivedLog, ProgressMonitor* monitor,
                                              LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    std::unique_ptr<MailBundle> bundle = fetchAllFiltered(receivedLog, monitor, l);
    closeSession();
    return bundle;
}

std::unique_ptr<MailBundle> MailMan::fetchHeaders(bool all, int bodyLines, int first, int last,
                                                  ProgressMonitor* monitor, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    configureCache();
    if (m_filter.getSize()) l.logData("filter", m_filter.getString());
    std::unique_ptr<MailBundle> bundle =
        all ? m_cache.fetchAllHeaders(bodyLines, m_maxCount, monitor, &l)
            : m_cache.fetchHeaderRange(bodyLines, first, last, monitor, &l);
    closeSession();
    if (bundle) applyFilter(*bundle, l);
    return bundle;
}

// ---- Fetches by UIDL

std::unique_ptr<Email2> MailMan::fetchByUidl(const char* uidl, const char* receivedLog,
                                             ProgressMonitor* monitor, bool closeAfter,
                                             LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    configureCache();
    std::unique_ptr<Email2> email;
    int number = -1;
    // Connecting first puts a connection or login failure in the log, not a missing UIDL.
    if (m_cache.ensureConnected(&l, false)) {
        if (!m_cache.msgNumForUidl(uidl, number)) {
            l.logError("UIDL does not exist in the POP3 mailbox");
            l.logData("uidl", uidl);
        } else {
            email = m_cache.fetchFull(number, receivedLog, m_autoSaveCerts, monitor,
                                      m_autoUnwrapSecurity, &l, true);
            if (email) {
                stampIfUnmarked(*email, uidl);
                email->setSourceKind(kSourceCopied);
            }
        }
    }
    if (closeAfter) closeSession();
    return email;
}

bool MailMan::fetchMimeByUidl(const char* uidl, ProgressMonitor* monitor, LogBase* log,
                              DataBuffer& out)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    out.clear();
    configureCache();
    bool ok = false;
    int number = -1;
    if (m_cache.ensureConnected(&l, false)) {
        if (!m_cache.msgNumForUidl(uidl, number)) {
            l.logError("UIDL does not exist in the POP3 mailbox");
            l.logData("uidl", uidl);
        } else {
            ok = m_cache.fetchRaw(number, monitor, &l, out);
        }
    }
    closeSession();
    return ok;
}

std::unique_ptr<MailBundle> MailMan::fetchMultiple(const ExtPtrArray& uidls, bool headersOnly,
                                                   int bodyLines, const char* receivedLog,
                                                   ProgressMonitor* monitor, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    configureCache();
    std::unique_ptr<MailBundle> bundle(new MailBundle());
    const int n = uidls.getSize();
    if (headersOnly) {
        m_cache.loadSizes(&l);
        if (monitor) monitor->reset(static_cast<u32>(std::min<u64>(1200ull * n, 0xFFFFFFFFu)));
    } else if (monitor) {
        m_cache.loadSizes(&l);
        monitor->reset(m_cache.totalSizeOfUidls(uidls));
        monitor->addTag("fetchMultiple");
    }
    bool refreshed = false;
    for (int i = 0; i < n; ++i) {
        const StringBuffer* s = static_cast<const StringBuffer*>(uidls.elementAt(i));
        if (!s || s->getSize() == 0) continue;
        const char* uidl = s->getString();
        std::unique_ptr<Email2> email;
        if (headersOnly) {
            email = m_cache.fetchHeaderByUidl(uidl, bodyLines, monitor, &l);
            if (!email && !refreshed) {
                refreshed = true;
                // The listing is taken again, and the sizes with it for "VNZ-Size".
                if (m_cache.refreshUidls(&l)) m_cache.loadSizes(&l);
                email = m_cache.fetchHeaderByUidl(uidl, bodyLines, monitor, &l);
            }
        } else {
            email = fetchByUidl(uidl, receivedLog, monitor, false, &l);
        }
        if (!email) continue;
        stampIfUnmarked(*email, uidl);
        bundle->append(std::move(email));
        if (monitor && monitor->isAborted()) break;
    }
    closeSession();
    return bundle;
}

// ---- Deleting

bool MailMan::commitDeletions(bool ok, int& accepted, LogBase& log)
{
    // The server removes what it accepted to delete only when it confirms the QUIT.
    if (m_cache.quitSession(&log) || accepted == 0) return ok;
    accepted = 0;
    log.logError("The POP3 server did not confirm the end of the session (QUIT), so the "
                 "messages it accepted to delete may still be there.");
    return false;
}

bool MailMan::deleteUidls(const ExtPtrArray& uidls, ProgressMonitor* monitor, bool quit,
                          LogBase* log, int* deleted)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    configureCache();
    int accepted = 0;
    bool ok = m_cache.deleteUidls(uidls, monitor, false, &l, &accepted);
    if (quit) {
        ok = commitDeletions(ok, accepted, l);
        m_cache.closeAll(nullptr, &l);
    }
    closeSession();
    l.logDataLong("numDeleted", accepted);
    if (!ok) l.logError("Failed to delete messages from the POP3 server.");
    if (deleted) *deleted = accepted;
    return ok;
}

bool MailMan::deleteByUidl(const char* uidl, ProgressMonitor* monitor, bool quit, LogBase* log)
{
    OwnedPtrArray<StringBuffer> one;
    one.append(std::unique_ptr<StringBuffer>(new StringBuffer(uidl ? uidl : "")));
    return deleteUidls(one.fillTarget(), monitor, quit, log);
}

bool MailMan::deleteBundle(MailBundle& bundle, ProgressMonitor* monitor, LogBase* log, int* deleted)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    bool ok = true;
    int accepted = 0;
    for (int i = bundle.getCount() - 1; i >= 0; --i) {
        Email2* e = bundle.emailAt(i);
        if (!e || e->getPopMsgNum() < 0) continue;
        if (!m_cache.deleteMsg(e->getPopMsgNum(), monitor, &l)) {
            l.logError("This message was not deleted from the POP3 server:");
            l.logDataLong("msgNum", e->getPopMsgNum());
            l.logData("uidl", fieldOf(*e, "X-UIDL").c_str());
            ok = false;
            break;
        }
        ++accepted;
    }
    ok = commitDeletions(ok, accepted, l);
    m_cache.closeAll(monitor, &l);
    closeSession();
    l.logDataLong("numDeleted", accepted);
    if (deleted) *deleted = accepted;
    return ok;
}

} // namespace varnock
