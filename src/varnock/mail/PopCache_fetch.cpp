// PopCache: fetching and deleting. Every number sent here is one the open session listed
// itself (numberUsable); a message is handed out only when it arrived whole; deleteMsg deletes
// only what this session fetched whole.

#include <varnock/mail/PopCache.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/ProgressMonitor.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace varnock {

namespace {

bool consumeAndCheck(ProgressMonitor* monitor, u32 n)
{
    if (!monitor) return false;
    bool abort = false;
    monitor->consumeProgress(n, &abort);
    return abort || monitor->isAborted();
}

bool hasPrefixNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        const char a = *text >= 'a' && *text <= 'z' ? static_cast<char>(*text - 32) : *text;
        if (a != *prefix) return false;
    }
    return true;
}

} // namespace

void PopCache::stampUidl(const PopEntry* entry, Email2& email)
{
    if (!entry || !entry->hasUidl()) return;
    StringBuffer current;
    email.getHeaderField("X-UIDL", current);
    current.trimWhitespace();
    if (!current.equalsSb(entry->getUidl()))
        email.setHeaderField("X-UIDL", entry->getUidl().getString());
}

void PopCache::removePrivateFields(Email2& email)
{
    std::vector<std::string> names;
    StringBuffer name;
    for (int i = 0; i < email.getNumHeaderFields(); ++i) {
        name.clear();
        if (!email.getHeaderFieldName(i, name)) continue;
        const char* n = name.getString();
        if (hasPrefixNoCase(n, "VNX-") || hasPrefixNoCase(n, "VNZ-") ||
            name.equalsIgnoreCase("X-UIDL"))
            names.emplace_back(n);
    }
    for (const std::string& n : names)
        email.removeHeaderField(n.c_str());
}

void PopCache::appendToReceivedLog(const char* path, const StringBuffer& text, LogBase& log)
{
    bool ok = false;
    int handle = OutputFile::openForAppend(path, &ok, &log);
    if (!ok) return;
    {
        OutputFile out(handle, true);
        static const char kBegin[] = "--BEGIN RECEIVED VARNOCK EMAIL--\n";
        static const char kEnd[] = "\n--END RECEIVED VARNOCK EMAIL--\n";
        const u32 n = static_cast<u32>(std::strlen(text.getString()));
        bool written = out.write(kBegin, 1, sizeof kBegin - 1) == sizeof kBegin - 1 &&
                       out.write(text.getString(), 1, n) == n &&
                       out.write(kEnd, 1, sizeof kEnd - 1) == sizeof kEnd - 1;
        if (!written) log.logError("Failed to append the message to the received-mail log.");
    }
    closeHandleIfValid(handle);
}

std::unique_ptr<Email2> PopCache::emailFromPop3Text(const StringBuffer& text,
                                                    const char* receivedLog, bool saveCerts,
                                                    bool unwrapSecurity, LogBase& log)
{
    if (receivedLog && *receivedLog) appendToReceivedLog(receivedLog, text, log);
    std::unique_ptr<Email2> email =
        Email2::createFromPop3Text(text, true, saveCerts, unwrapSecurity, &log);
    if (email) removePrivateFields(*email);
    return email;
}

// ---- Fetching

std::unique_ptr<Email2> PopCache::fetchFull(int number, const char* receivedLog, bool saveCerts,
                                            ProgressMonitor* monitor, bool unwrapSecurity,
                                            LogBase* log, bool stamp)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!ensureConnected(&l, false) || !numberUsable(number, l)) return nullptr;
    StringBuffer text;
    if (!onConnection([&](auto& c) { return c.retr(text, number, l, monitor); })) {
        dropConnections();
        return nullptr;
    }
    std::unique_ptr<Email2> email =
        emailFromPop3Text(text, receivedLog, saveCerts, unwrapSecurity, l);
    if (!email) return nullptr;
    m_fetchedWhole.insert(number);
    email->setPopMsgNum(number);
    if (stamp) stampUidl(m_entries.findByNum(number), *email);
    return email;
}

bool PopCache::fetchRaw(int number, ProgressMonitor* monitor, LogBase* log, DataBuffer& out)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    out.clear();
    if (!ensureConnected(&l, false) || !numberUsable(number, l)) return false;
    StringBuffer text;
    if (!onConnection([&](auto& c) { return c.retr(text, number, l, monitor); })) {
        dropConnections();
        return false;
    }
    m_fetchedWhole.insert(number);
    // The fetched block itself becomes the output: no second copy of a large message.
    u32 length = 0;
    char* block = text.detachString(&length);
    out.takeData(block, length);
    return true;
}

std::unique_ptr<Email2> PopCache::fetchHeader(int number, int bodyLines, ProgressMonitor* monitor,
                                              LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!ensureConnected(&l, false)) return nullptr;
    PopEntry* entry = m_entries.findByNum(number);
    if (!entry || !numberUsable(number, l) || !(entry = m_entries.findByNum(number))) {
        l.logError("Cannot fetch header by msgNum. Message number not found.");
        l.logDataLong("msgNum", number);
        return nullptr;
    }
    std::unique_ptr<Email2> email;
    if (entry->getCachedHeader() && entry->getCachedHeaderLines() == bodyLines) {
        email = entry->getCachedHeader()->clone(&l);
    } else {
        entry->setCachedHeader(nullptr, 0);
        StringBuffer text;
        if (!onConnection([&](auto& c) { return c.top(number, bodyLines, l, text, monitor); })) {
            dropConnections();
            return nullptr;
        }
        email = emailFromPop3Text(text, nullptr, false, false, l);
        if (email)
            entry->setCachedHeader(emailFromPop3Text(text, nullptr, false, false, l), bodyLines);
    }
    if (!email) return nullptr;
    email->setPopMsgNum(number);
    if (entry->hasSize())
        email->setHeaderField("VNZ-Size", std::to_string(entry->getSize()).c_str());
    stampUidl(entry, *email);
    email->setHeaderField("VNZ-HeaderOnly", "true");
    return email;
}

std::unique_ptr<Email2> PopCache::fetchHeaderByUidl(const char* uidl, int bodyLines,
                                                    ProgressMonitor* monitor, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    // Look the UIDL up in this session's listing, so the number found is this session's.
    if (ensureConnected(&l, false)) ensureSessionListing(l);
    const PopEntry* entry = m_entries.findByUidl(uidl);
    if (!entry || !entry->hasNumber()) return nullptr;
    return fetchHeader(entry->getNumber(), bodyLines, monitor, log);
}

std::unique_ptr<MailBundle> PopCache::fetchAll(int maxSize, int maxCount, const char* receivedLog,
                                               bool saveCerts, ProgressMonitor* monitor,
                                               bool unwrapSecurity, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    const u32 sizeLimit = maxSize < 0 ? 0 : static_cast<u32>(maxSize);
    maxCount = std::max(maxCount, 0);
    if (!ensureConnected(&l, true)) return nullptr;
    if (monitor) {
        if (!loadSizes(&l)) return nullptr;
        monitor->addTag("fetchMultiple");
        const int n = std::min(m_entries.count(), maxCount);
        u64 sum = 0;
        u32 counted = 0;
        for (int i = 0; i < n; ++i) {
            const PopEntry* e = m_entries.entryAt(i);
            if (e->getSize() > sizeLimit) continue;
            sum += e->getSize();
            ++counted;
        }
        u64 total = sum + 2000;
        if (monitor->hasTag("xferMail")) total += 1000ull * counted + 1000;
        monitor->reset(static_cast<u32>(std::min<u64>(total, 0xFFFFFFFFu)));
        if (consumeAndCheck(monitor, 1000)) {
            l.logError("Email reading aborted by application.");
            return nullptr;
        }
    }
    // The UIDL listing replaces the entries; LIST then gives them their sizes, so that the size
    // limit applies on servers with UIDL too.
    const bool haveUidls = refreshUidls(&l);
    if (!haveUidls) m_entries.clear();
    if (!loadSizes(&l)) {
        l.logError("Failed to get all sizes...");
        return nullptr;
    }
    if (consumeAndCheck(monitor, 1000)) {
        l.logError("Email reading aborted by application..");
        return nullptr;
    }
    std::unique_ptr<MailBundle> bundle(new MailBundle());
    const int n = std::min(m_entries.count(), maxCount);
    for (int i = 0; i < n; ++i) {
        const PopEntry* e = m_entries.entryAt(i);
        if (!e || e->getSize() > sizeLimit) continue;
        const int number = e->getNumber();
        std::unique_ptr<Email2> email =
            fetchFull(number, receivedLog, saveCerts, monitor, unwrapSecurity, &l, false);
        if (!email) break;
        stampUidl(m_entries.findByNum(number), *email);
        bundle->append(std::move(email));
        if (monitor && monitor->isAborted()) break;
    }
    return bundle;
}

std::unique_ptr<MailBundle> PopCache::prepareHeaderFetch(LogBase& log)
{
    if (!ensureConnected(&log, true)) return nullptr;
    m_entries.clear();
    loadUidls(&log);
    if (!loadSizes(&log)) return nullptr;
    return std::unique_ptr<MailBundle>(new MailBundle());
}

std::unique_ptr<MailBundle> PopCache::fetchAllHeaders(int bodyLines, int maxCount,
                                                      ProgressMonitor* monitor, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    std::unique_ptr<MailBundle> bundle = prepareHeaderFetch(l);
    if (!bundle) return nullptr;
    const int n = std::min(m_entries.count(), std::max(maxCount, 0));
    if (monitor) {
        monitor->reset(static_cast<u32>(std::min<u64>(1000ull * n + 2000, 0xFFFFFFFFu)));
        if (consumeAndCheck(monitor, 1000) || consumeAndCheck(monitor, 1000)) {
            l.logError("Fetch all headers aborted by application");
            return nullptr;
        }
    }
    for (int i = 0; i < n; ++i) {
        const PopEntry* e = m_entries.entryAt(i);
        if (!e) break;
        const u32 size = e->hasSize() ? e->getSize() : 0;
        std::unique_ptr<Email2> email = fetchHeader(e->getNumber(), bodyLines, nullptr, &l);
        if (email) {
            email->setHeaderField("VNZ-HeaderOnly", "true");
            email->setHeaderField("VNZ-Size", std::to_string(size).c_str());
            bundle->append(std::move(email));
        }
        if (consumeAndCheck(monitor, 1000)) {
            l.logError("Fetch all headers aborted by application");
            break;
        }
    }
    return bundle;
}

std::unique_ptr<MailBundle> PopCache::fetchHeaderRange(int bodyLines, int first, int last,
                                                       ProgressMonitor* monitor, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    std::unique_ptr<MailBundle> bundle = prepareHeaderFetch(l);
    if (!bundle) return nullptr;
    const int count = m_entries.count();
    if (monitor) {
        monitor->reset(static_cast<u32>(std::min<u64>(1000ull * count + 2000, 0xFFFFFFFFu)));
        if (consumeAndCheck(monitor, 1000)) {
            l.logError("Fetch headers aborted by application");
            return nullptr;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (i >= first && i <= last) {
            const PopEntry* e = m_entries.entryAt(i);
            if (!e) break;
            const u32 size = e->hasSize() ? e->getSize() : 0;
            std::unique_ptr<Email2> email = fetchHeader(e->getNumber(), bodyLines, monitor, &l);
            if (email) {
                email->setHeaderField("VNZ-HeaderOnly", "true");
                email->setHeaderField("VNZ-Size", std::to_string(size).c_str());
                bundle->append(std::move(email));
            }
        }
        if (consumeAndCheck(monitor, 1000)) {
            l.logError("Fetch headers aborted by application");
            break;
        }
    }
    return bundle;
}

// ---- Deleting

bool PopCache::deleteMsg(int number, ProgressMonitor* monitor, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!m_plain && !m_tlsConn) {
        l.logError("Cannot delete from POP3 server because connection has been lost.");
        return false;
    }
    bool ok = false;
    if (!isConnected() || m_fetchedWhole.count(number) == 0) {
        // A number this session did not fetch whole is not deleted: after a reconnect or a cut
        // fetch it may name another message, or one the caller never received.
        l.logError("Refusing to delete a message that was not fetched whole in this POP3 "
                   "session.");
        l.logDataLong("msgNum", number);
    } else {
        ok = deleCommand(number, l);
        if (ok)
            if (PopEntry* e = m_entries.findByNum(number)) e->setDeleted(true);
    }
    consumeAndCheck(monitor, 1000);
    return ok;
}

bool PopCache::deleteUidls(const ExtPtrArray& uidls, ProgressMonitor* monitor, bool quit,
                           LogBase* log, int* deleted)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    (void)monitor;
    if (!ensureConnected(&l, false)) {
        l.logError("Cannot delete UIDLs, not connected!");
        return false;
    }
    // The numbers used below must be this session's: without a listing of its own, none is sent.
    if (!m_sessionListed && !loadUidls(&l)) {
        l.logError("Failed to get UIDLs (12)");
        return false;
    }
    bool refreshed = false;
    int deletions = 0;
    if (deleted) *deleted = 0;
    for (int i = 0; i < uidls.getSize(); ++i) {
        const StringBuffer* s = static_cast<const StringBuffer*>(uidls.elementAt(i));
        if (!s) continue;
        const bool logIt = i < 10;
        if (logIt) l.logData("uidl_to_delete", s->getString());
        PopEntry* e = m_entries.findByUidl(s->getString());
        if (logIt) {
            if (!e)
                l.logError("Failed to find via UIDL");
            else if (!e->hasNumber())
                l.logError("Message number is not valid");
            else if (!e->hasUidl())
                l.logError("UIDL is not valid");
        }
        if (!e || !e->hasNumber() || !e->hasUidl()) {
            if (refreshed) continue;
            if (!refreshUidls(&l)) {
                if (logIt) l.logError("Failed to get UIDLs (12)");
                return false;
            }
            refreshed = true;
            e = m_entries.findByUidl(s->getString());
            if (!e || !e->hasNumber()) {
                if (logIt) l.logError("Failed to find UIDL after getAllUidls");
                continue;
            }
        }
        // Already deleted in this session (the UIDL was given twice).
        if (e->isDeleted()) continue;
        if (logIt) l.logDataLong("deleting_msgID", e->getNumber());
        if (!deleCommand(e->getNumber(), l)) return false;
        e->setDeleted(true);
        ++deletions;
        if (deleted) *deleted = deletions;
        if (deletions % kDeletesPerSession == 0) {
            closeAll(nullptr, &l);
            if (!refreshUidls(&l)) return false;
            refreshed = true;
        }
    }
    if (quit) closeAll(nullptr, &l);
    return true;
}

} // namespace varnock
