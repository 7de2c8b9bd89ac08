#include <varnock/mail/PopCache.h>

#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogContextExitor.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/ProgressMonitor.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace varnock {

namespace {

bool sameBytes(const StringBuffer& stored, const char* given)
{
    const char* g = given ? given : "";
    const size_t n = std::strlen(g);
    return stored.getSize() == n && std::memcmp(stored.getString(), g, n) == 0;
}

} // namespace

PopCache::PopCache() = default;

PopCache::~PopCache()
{
    dropConnections();
}

bool PopCache::isConnected() const
{
    if (m_tls) return m_tlsConn && m_tlsConn->isConnected();
    return m_plain && m_plain->isConnected();
}

void PopCache::dropConnections()
{
    m_plain.reset();
    m_tlsConn.reset();
    m_sessionListed = false;
    m_fetchedWhole.clear();
}

void PopCache::closeConnections()
{
    dropConnections();
}

bool PopCache::closeAll(ProgressMonitor* monitor, LogBase* log)
{
    (void)log;
    dropConnections();
    m_entries.clear();
    if (monitor) {
        bool abort = false;
        monitor->consumeProgress(1000, &abort);
    }
    return true;
}

bool PopCache::configure(bool tls, const char* host, const char* user, const char* password,
                         bool spa, int port, int readTimeoutSec, int connectTimeoutSec)
{
    m_spa = spa;
    m_readTimeoutSec = readTimeoutSec;
    m_connectTimeoutSec = connectTimeoutSec;
    if (sameBytes(m_host, host) && sameBytes(m_user, user) && sameBytes(m_password, password) &&
        m_port == port && m_tls == tls)
        return true;
    dropConnections();
    m_host.setString(host ? host : "");
    m_user.setString(user ? user : "");
    m_password.setString(password ? password : "");
    m_port = port;
    m_tls = tls;
    return true;
}

bool PopCache::credentialsUsable(LogBase& log) const
{
    // A NUL inside a stored value would cut it short on the wire: another name, another password.
    if (std::strlen(m_user.getString()) != m_user.getSize() ||
        std::strlen(m_password.getString()) != m_password.getSize()) {
        log.logError("Refusing to log in: the user name or password holds a NUL byte.");
        return false;
    }
    return true;
}

bool PopCache::ensureConnected(LogBase* log, bool clearEntries)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (isConnected()) return true;
    dropConnections();
    if (clearEntries) m_entries.clear();
    if (!credentialsUsable(l)) return false;
    if (m_tls) {
        m_tlsConn = connectTls(m_host.getString(), m_user.getString(), m_password.getString(),
                               m_spa, m_port, m_readTimeoutSec, m_connectTimeoutSec, &l);
    } else {
        m_plain = connectPlain(m_host.getString(), m_user.getString(), m_password.getString(),
                               m_spa, m_port, m_readTimeoutSec, m_connectTimeoutSec, &l);
    }
    return isConnected();
}

std::unique_ptr<PopConnImpl> PopCache::connectPlain(const char* host, const char* user,
                                                    const char* password, bool spa, int port,
                                                    int readTimeoutSec, int connectTimeoutSec,
                                                    LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    LogContextExitor context(&l, "pop3-connect");
    if (!host || !*host) {
        l.logError("Hostname is missing for POP connection");
        return nullptr;
    }
    if (!user || !*user) {
        l.logError("User name is missing for POP connection");
        return nullptr;
    }
    l.logInfo("Attempting to connect and log into POP3 server");
    l.logData("hostname", host);
    l.logDataLong("port", port);
    l.logData("username", user);
    std::unique_ptr<PopConnImpl> conn(new PopConnImpl());
    conn->setStartTls(m_startTls);
    conn->setAllowPlaintextLogin(m_allowPlaintextLogin);
    conn->setTrustedCaFile(m_caFile.getString());
    if (!conn->connectAndLogin(host, user, password ? password : "", spa, port, readTimeoutSec,
                               connectTimeoutSec, l))
        return nullptr;
    l.logInfo("Login successful");
    return conn;
}

std::unique_ptr<SPopConnImpl> PopCache::connectTls(const char* host, const char* user,
                                                   const char* password, bool spa, int port,
                                                   int readTimeoutSec, int connectTimeoutSec,
                                                   LogBase* log)
{
    (void)spa;
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    LogContextExitor context(&l, "pop3-ssl-connect");
    if (!host || !*host) {
        l.logError("Hostname is missing for POP3/SSL connection");
        return nullptr;
    }
    if (!user || !*user) {
        l.logError("User name is missing for POP3/SSL connection");
        return nullptr;
    }
    l.logInfo("Attempting to connect and log into POP3/SSL server");
    l.logData("hostname", host);
    l.logDataLong("port", port);
    l.logData("login", user);
    std::unique_ptr<SPopConnImpl> conn(new SPopConnImpl());
    conn->setTimeouts(readTimeoutSec, connectTimeoutSec);
    conn->setTrustedCaFile(m_caFile.getString());
    if (!conn->connect(host, port, l)) return nullptr;
    if (!conn->readOkResponse(l)) {
        l.logError("Failed to get Secure POP server's hello");
        return nullptr;
    }
    if (!conn->login(user, password ? password : "", l)) {
        l.logError("Login failed.");
        return nullptr;
    }
    u32 count = 0, size = 0;
    if (!conn->stat(l, count, size)) {
        l.logError("Failed to get POP3 server status");
        return nullptr;
    }
    l.logInfo("Login successful");
    return conn;
}

bool PopCache::checkConnection(const char* host, int port, int connectTimeoutSec, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!host || !*host) {
        l.logError("Hostname is missing for POP connection");
        return false;
    }
    l.logInfo("Checking connection for POP3 server");
    l.logData("hostname", host);
    l.logDataLong("port", port);
    PopConnImpl conn;
    if (!conn.connectAndLogin(host, nullptr, nullptr, false, port, 0, connectTimeoutSec, l))
        return false;
    l.logInfo("Connection successful");
    return true;
}

bool PopCache::checkSslConnection(const char* host, int port, int connectTimeoutSec,
                                  int readTimeoutSec, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!host || !*host) {
        l.logError("Hostname is missing for Secure POP connection");
        return false;
    }
    l.logInfo("Checking connection for Secure POP3 server");
    l.logData("hostname", host);
    l.logDataLong("port", port);
    SPopConnImpl conn;
    conn.setTimeouts(readTimeoutSec, connectTimeoutSec);
    conn.setTrustedCaFile(m_caFile.getString());
    if (!conn.connect(host, port, l)) return false;
    if (!conn.readOkResponse(l)) {
        l.logError("Failed to get Secure Secure POP server's hello");
        return false;
    }
    l.logInfo("Connection successful");
    return true;
}

// ---- Listings

template <class F> bool PopCache::runWithReconnect(bool clearEntries, LogBase& log, F f)
{
    if (!ensureConnected(&log, clearEntries)) return false;
    if (onConnection(f)) return true;
    dropConnections();
    if (!ensureConnected(&log, clearEntries)) return false;
    if (onConnection(f)) return true;
    dropConnections();
    return false;
}

bool PopCache::getStat(u32& count, u32& totalSize, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    return runWithReconnect(false, l, [&](auto& c) { return c.stat(l, count, totalSize); });
}

bool PopCache::uidlCommand(ExtIntArray& numbers, ExtPtrArray& uidls, LogBase& log)
{
    if (onConnection([&](auto& c) { return c.uidl(log, numbers, uidls); })) return true;
    dropConnections();
    return false;
}

bool PopCache::listCommand(ExtIntArray& numbers, ExtIntArray& sizes, LogBase& log)
{
    if (onConnection([&](auto& c) { return c.list(log, numbers, sizes); })) return true;
    dropConnections();
    return false;
}

bool PopCache::deleCommand(int number, LogBase& log)
{
    if (onConnection([&](auto& c) { return c.dele(number, log); })) return true;
    dropConnections();
    return false;
}

bool PopCache::refreshUidls(LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    ExtIntArray numbers;
    OwnedPtrArray<StringBuffer> uidls;
    bool ok = runWithReconnect(true, l, [&](auto& c) {
        numbers.clear();
        uidls.clear();
        return c.uidl(l, numbers, uidls.fillTarget());
    });
    if (!ok) return false;
    m_entries.clear();
    for (int i = 0; i < numbers.getSize(); ++i)
        m_entries.addWithUidl(numbers.elementAt(i), uidls.elementAt(i)->getString());
    m_sessionListed = true;
    return true;
}

void PopCache::mergeUidls(const ExtIntArray& numbers, const ExtPtrArray& uidls)
{
    if (m_sessionListed || m_entries.count() == 0) {
        // Numbers of this session (or none yet): merge by number.
        for (int i = 0; i < numbers.getSize(); ++i)
            m_entries.updateUidl(numbers.elementAt(i),
                                 static_cast<StringBuffer*>(uidls.elementAt(i))->getString());
        return;
    }
    // The entries were listed by an earlier session: their numbers may name other messages now.
    // The listing is the truth; what the old entries knew of a message (its size, its cached
    // header) is carried over by UIDL.
    std::vector<std::unique_ptr<PopEntry>> fresh;
    fresh.reserve(static_cast<size_t>(numbers.getSize()));
    for (int i = 0; i < numbers.getSize(); ++i) {
        std::unique_ptr<PopEntry> e(new PopEntry());
        e->setUidl(static_cast<StringBuffer*>(uidls.elementAt(i))->getString());
        if (!e->hasUidl()) continue;
        e->setNumber(numbers.elementAt(i));
        if (PopEntry* was = m_entries.findByUidl(e->getUidl().getString())) {
            if (was->hasSize()) e->setSize(was->getSize());
            const int lines = was->getCachedHeaderLines();
            e->setCachedHeader(was->takeCachedHeader(), lines);
        }
        fresh.push_back(std::move(e));
    }
    m_entries.clear();
    for (std::unique_ptr<PopEntry>& e : fresh)
        m_entries.adopt(std::move(e));
}

bool PopCache::loadUidls(LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    ExtIntArray numbers;
    OwnedPtrArray<StringBuffer> uidls;
    bool ok = runWithReconnect(false, l, [&](auto& c) {
        numbers.clear();
        uidls.clear();
        return c.uidl(l, numbers, uidls.fillTarget());
    });
    if (!ok) return false;
    mergeUidls(numbers, uidls.fillTarget());
    m_sessionListed = true;
    return true;
}

bool PopCache::loadSizes(LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!m_sessionListed && m_entries.count() > 0 && ensureConnected(&l, false)) {
        // Cached numbers from an earlier session: this session's UIDL listing renumbers them;
        // without one, only the sizes listed now will be known.
        LogNull discard;
        if (!loadUidls(&discard)) m_entries.clear();
    }
    ExtIntArray numbers, sizes;
    bool ok = runWithReconnect(false, l, [&](auto& c) {
        numbers.clear();
        sizes.clear();
        return c.list(l, numbers, sizes);
    });
    if (!ok) return false;
    // Entries not listed by this session (the LIST needed a new connection) are not merged.
    if (!m_sessionListed) m_entries.clear();
    if (m_entries.count() == 0) {
        for (int i = 0; i < numbers.getSize(); ++i)
            m_entries.addWithSize(numbers.elementAt(i), static_cast<u32>(sizes.elementAt(i)));
    } else {
        for (int i = 0; i < numbers.getSize(); ++i)
            m_entries.updateSize(numbers.elementAt(i), static_cast<u32>(sizes.elementAt(i)));
    }
    m_sessionListed = true;
    return true;
}

bool PopCache::getUidls(ExtPtrArray& out, LogBase* log)
{
    if (!refreshUidls(log)) return false;
    for (int i = 0; i < m_entries.count(); ++i)
        out.appendObject(new StringBuffer(m_entries.entryAt(i)->getUidl()));
    return true;
}

bool PopCache::ensureSessionListing(LogBase& log)
{
    if (!isConnected()) return false;
    if (m_sessionListed) return true;
    if (loadUidls(&log) && isConnected()) return true;
    return loadSizes(&log) && isConnected();
}

bool PopCache::msgNumForUidl(const char* uidl, int& number)
{
    number = -1;
    if (!uidl || !*uidl) return false;
    LogNull quiet;
    // A number is wanted to be sent: it must come from the session that will send it.
    if (ensureConnected(&quiet, false)) ensureSessionListing(quiet);
    const PopEntry* e = m_entries.findByUidl(uidl);
    if (!e || !e->hasNumber()) {
        loadUidls(&quiet);
        e = m_entries.findByUidl(uidl);
    }
    if (!e || !e->hasNumber()) return false;
    number = e->getNumber();
    return true;
}

bool PopCache::numberUsable(int number, LogBase& log)
{
    if (!isConnected()) return false;
    if (m_sessionListed) return true;
    const PopEntry* before = m_entries.findByNum(number);
    const std::string expected =
        before && before->hasUidl() ? std::string(before->getUidl().getString()) : std::string();
    if (!ensureSessionListing(log)) {
        log.logError("Cannot list the mailbox, so a message number cannot be checked.");
        return false;
    }
    const PopEntry* now = m_entries.findByNum(number);
    if (!now || (!expected.empty() && !now->getUidl().equals(expected.c_str()))) {
        log.logError("The message number no longer names the same message on the server (the "
                     "mailbox changed since it was listed); it is not used.");
        log.logDataLong("msgNum", number);
        if (!expected.empty()) log.logData("uidl", expected.c_str());
        return false;
    }
    return true;
}

u32 PopCache::totalSizeOfUidls(const ExtPtrArray& uidls) const
{
    u64 total = 0;
    for (int i = 0; i < uidls.getSize(); ++i) {
        const StringBuffer* s = static_cast<const StringBuffer*>(uidls.elementAt(i));
        if (!s) continue;
        const PopEntry* e = m_entries.findByUidl(s->getString());
        if (e && e->hasSize()) total += e->getSize();
    }
    return static_cast<u32>(std::min<u64>(total, 0xFFFFFFFFu));
}

} // namespace varnock
