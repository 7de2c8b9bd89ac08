#pragma once
// PopCache: the POP3 client of the retrieval engine. It holds the server settings, at most one
// open session (PopConnImpl over TCP, with STLS when offered, or SPopConnImpl over TLS) and a
// cache of the mailbox's messages (PopEntryMgr) that maps server message numbers to sizes and
// UIDLs. On top of single commands it connects when needed and reconnects once after a failed
// listing, fetches messages and headers by number or UIDL, stamps e-mails with their UIDL,
// writes the received-mail log, deletes by UIDL, and fetches whole mailboxes.
//
// Rules it keeps
// - Message numbers belong to one session. A number cached by an earlier session is never sent:
//   before a session uses a number it lists the UIDLs (or, on a server without UIDL, the sizes)
//   itself, and a number whose UIDL changed meanwhile (another client deleted mail) fails
//   instead of fetching or deleting another message.
// - A fetch that does not arrive whole fails and returns nothing; the session is then ended
//   without QUIT, so none of its deletions is committed.
// - deleteMsg, the path of "fetch, then delete", deletes only a message fetched whole in the
//   same session. deleteUidls deletes by UIDL through numbers of the current session's listing.
//   A DELE the server refuses is a failure.
// - Fields "VNX-*", "VNZ-*" and "X-UIDL" that a fetched message brings with it are removed
//   before this class sets its own ("X-UIDL", "VNZ-HeaderOnly", "VNZ-Size").
// - USER/PASS goes out only over TLS (POP3 over TLS, or STLS) unless plaintext logins are
//   allowed; user names and passwords with CR, LF or NUL are refused; passwords are never
//   logged.
// Every member that takes a log accepts null and then logs into a discarding log.

#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/mail/MailBundle.h>
#include <varnock/mail/PopConnImpl.h>
#include <varnock/mail/PopEntryMgr.h>
#include <varnock/mail/SPopConnImpl.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <unordered_set>

namespace varnock {

class DataBuffer;
class ExtIntArray;
class ExtPtrArray;
class LogBase;
class ProgressMonitor;

class PopCache : public VarnockObject {
public:
    // A mailbox-wide deletion commits (QUIT) and lists again after this many DELEs.
    static constexpr int kDeletesPerSession = 2000;

    PopCache();
    ~PopCache() override;
    PopCache(const PopCache&) = delete;
    PopCache& operator=(const PopCache&) = delete;

    // ---- Settings
    // Stores the SPA flag and both time-outs; other host, user, password, port or TLS flag drop
    // the open connection. The entries are kept. True.
    bool configure(bool tls, const char* host, const char* user, const char* password, bool spa,
                   int port, int readTimeoutSec, int connectTimeoutSec);
    // STLS on plain connections when the server offers it (default on).
    void setStartTls(bool on) { m_startTls = on; }
    bool getStartTls() const { return m_startTls; }
    // USER/PASS over a connection that is not encrypted (default off).
    void setAllowPlaintextLogin(bool on) { m_allowPlaintextLogin = on; }
    bool getAllowPlaintextLogin() const { return m_allowPlaintextLogin; }
    // The only CAs trusted for the server check of TLS and STLS (empty: the system store).
    void setTrustedCaFile(const char* pemPath) { m_caFile.setString(pemPath ? pemPath : ""); }

    const PopEntryMgr& entries() const { return m_entries; }
    // True when a connection of the configured kind is open.
    bool isConnected() const;

    // ---- Connections
    bool ensureConnected(LogBase* log, bool clearEntries);
    // Drops both connections (QUIT).
    void closeConnections();
    // closeConnections, clear the entries, with a monitor consume 1000. True.
    bool closeAll(ProgressMonitor* monitor, LogBase* log);
    bool checkConnection(const char* host, int port, int connectTimeoutSec, LogBase* log);
    bool checkSslConnection(const char* host, int port, int connectTimeoutSec, int readTimeoutSec,
                            LogBase* log);
    // A new logged-in connection (STAT done) with this cache's TLS settings, or null.
    std::unique_ptr<PopConnImpl> connectPlain(const char* host, const char* user,
                                              const char* password, bool spa, int port,
                                              int readTimeoutSec, int connectTimeoutSec,
                                              LogBase* log);
    std::unique_ptr<SPopConnImpl> connectTls(const char* host, const char* user,
                                             const char* password, bool spa, int port,
                                             int readTimeoutSec, int connectTimeoutSec,
                                             LogBase* log);

    // ---- Listings
    bool getStat(u32& count, u32& totalSize, LogBase* log);
    // A fresh UIDL listing replaces the entries.
    bool refreshUidls(LogBase* log);
    // The UIDL listing merged into the entries.
    bool loadUidls(LogBase* log);
    // The LIST listing merged into the entries.
    bool loadSizes(LogBase* log);
    // refreshUidls, then a new StringBuffer (the caller's) per entry's UIDL, in listing order.
    bool getUidls(ExtPtrArray& out, LogBase* log);
    // The current session's number of the message with that UIDL.
    bool msgNumForUidl(const char* uidl, int& number);
    // Sum of the known sizes of the entries with those UIDLs (StringBuffer elements).
    u32 totalSizeOfUidls(const ExtPtrArray& uidls) const;

    // The bare commands on the current connection: false without one; a failure drops it.
    bool uidlCommand(ExtIntArray& numbers, ExtPtrArray& uidls, LogBase& log);
    bool listCommand(ExtIntArray& numbers, ExtIntArray& sizes, LogBase& log);
    bool deleCommand(int number, LogBase& log);

    // ---- Fetching
    std::unique_ptr<Email2> fetchFull(int number, const char* receivedLog, bool saveCerts,
                                      ProgressMonitor* monitor, bool unwrapSecurity, LogBase* log,
                                      bool stampUidl);
    // The message as received after the status line (terminator included, still dot-stuffed).
    bool fetchRaw(int number, ProgressMonitor* monitor, LogBase* log, DataBuffer& out);
    std::unique_ptr<Email2> fetchHeader(int number, int bodyLines, ProgressMonitor* monitor,
                                        LogBase* log);
    std::unique_ptr<Email2> fetchHeaderByUidl(const char* uidl, int bodyLines,
                                              ProgressMonitor* monitor, LogBase* log);
    std::unique_ptr<MailBundle> fetchAll(int maxSize, int maxCount, const char* receivedLog,
                                         bool saveCerts, ProgressMonitor* monitor,
                                         bool unwrapSecurity, LogBase* log);
    std::unique_ptr<MailBundle> fetchAllHeaders(int bodyLines, int maxCount,
                                                ProgressMonitor* monitor, LogBase* log);
    std::unique_ptr<MailBundle> fetchHeaderRange(int bodyLines, int first, int last,
                                                 ProgressMonitor* monitor, LogBase* log);

    // ---- Deleting
    // DELE of a message fetched whole in the current session.
    bool deleteMsg(int number, ProgressMonitor* monitor, LogBase* log);
    // DELE of each listed UIDL (StringBuffer elements); quit commits with closeAll.
    bool deleteUidls(const ExtPtrArray& uidls, ProgressMonitor* monitor, bool quit, LogBase* log);

    // Sets "X-UIDL" to the entry's UIDL when it has one and the field differs.
    static void stampUidl(const PopEntry* entry, Email2& email);
    // Removes the fields a fetched message may not bring: "VNX-*", "VNZ-*", "X-UIDL".
    static void removePrivateFields(Email2& email);

private:
    template <class F> bool onConnection(F f);
    template <class F> bool runWithReconnect(bool clearEntries, LogBase& log, F f);
    void dropConnections();
    bool credentialsUsable(LogBase& log) const;
    // The current session's own listing stands behind every cached number.
    bool ensureSessionListing(LogBase& log);
    // True when number may be sent in the current session (see the class comment).
    bool numberUsable(int number, LogBase& log);
    void mergeUidls(const ExtIntArray& numbers, const ExtPtrArray& uidls);
    std::unique_ptr<Email2> emailFromPop3Text(const StringBuffer& text, const char* receivedLog,
                                              bool saveCerts, bool unwrapSecurity, LogBase& log);
    static void appendToReceivedLog(const char* path, const StringBuffer& text, LogBase& log);
    std::unique_ptr<MailBundle> prepareHeaderFetch(LogBase& log);

    PopEntryMgr m_entries;
    StringBuffer m_host;
    StringBuffer m_user;
    StringBuffer m_password;
    int m_port = 110;
    bool m_spa = false;
    int m_readTimeoutSec = 0;
    int m_connectTimeoutSec = 5;
    std::unique_ptr<PopConnImpl> m_plain;
    std::unique_ptr<SPopConnImpl> m_tlsConn;
    bool m_tls = false;
    bool m_startTls = true;
    bool m_allowPlaintextLogin = false;
    StringBuffer m_caFile;
    // The entries' numbers come from a listing of the open session.
    bool m_sessionListed = false;
    // Numbers of the messages fetched whole in the open session.
    std::unordered_set<int> m_fetchedWhole;
};

// Runs f on the open connection of the configured kind; false without one.
template <class F> bool PopCache::onConnection(F f)
{
    if (m_tls) return m_tlsConn && m_tlsConn->isConnected() && f(*m_tlsConn);
    return m_plain && m_plain->isConnected() && f(*m_plain);
}

} // namespace varnock
