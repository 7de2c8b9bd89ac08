#pragma once
// MailMan: the POP3 side of the mail manager. It holds the POP3 settings of one mail manager
// with their defaults and, in MailMan_pop3.cpp, the retrieval: every operation configures the
// session cache (PopCache) from the settings, works over one POP3 session and ends it (QUIT);
// only the cache of message numbers, sizes and UIDLs lives on between operations.
//
// Loading stored mail (MailMan_load.cpp) runs here too, so that the mail filter applies to an
// mbox file and to a bundle's XML form as it does to fetched mail.
//
// Texts are stored as the POP3 server receives them: the host name and the filter in UTF-8, the
// user name and the password in the process's ANSI code page (the facade converts on the way in
// and out). The password is kept for the login only: nothing here logs or shows it.
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailBundle.h>
#include <varnock/mail/PopCache.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace varnock {

class DataBuffer;
class Email2;
class Expression;
class ExtPtrArray;
class LogBase;
class MailBundle;
class ProgressMonitor;

class MailMan {
public:
    static constexpr int kDefaultPort = 110;
    static constexpr int kDefaultConnectTimeoutSec = 30;
    static constexpr int kDefaultMaxCount = 999999;
    static constexpr int kDefaultSizeLimit = 999999999;

    MailMan();
    ~MailMan();
    MailMan(const MailMan&) = delete;
    MailMan& operator=(const MailMan&) = delete;

    // ---- POP3 settings
    // Server host name (UTF-8); empty by default.
    const StringBuffer& getMailHost() const { return m_mailHost; }
    void setMailHost(const char* utf8) { m_mailHost.setString(utf8 ? utf8 : ""); }
    // Login name and password in the ANSI code page; empty by default.
    const StringBuffer& getPopUsernameAnsi() const { return m_popUsername; }
    void setPopUsernameAnsi(const char* ansi) { m_popUsername.setString(ansi ? ansi : ""); }
    const StringBuffer& getPopPasswordAnsi() const { return m_popPassword; }
    void setPopPasswordAnsi(const char* ansi) { m_popPassword.setString(ansi ? ansi : ""); }
    // A mail-filter expression the fetched mail must match (UTF-8); empty: every message.
    const StringBuffer& getFilter() const { return m_filter; }
    void setFilter(const char* utf8) { m_filter.setString(utf8 ? utf8 : ""); }
    // Server port, 110 by default.
    int getPort() const { return m_port; }
    void setPort(int port) { m_port = port; }
    // TLS from the first byte (off), and the NTLM login (off).
    bool getSsl() const { return m_ssl; }
    void setSsl(bool on) { m_ssl = on; }
    bool getSpa() const { return m_spa; }
    void setSpa(bool on) { m_spa = on; }
    // Connect time-out in seconds (30) and read time-out in seconds (0: the protocol's default).
    // Both govern the SMTP connections of the mail manager too.
    int getConnectTimeout() const { return m_connectTimeoutSec; }
    void setConnectTimeout(int seconds) { m_connectTimeoutSec = seconds; }
    int getReadTimeout() const { return m_readTimeoutSec; }
    void setReadTimeout(int seconds) { m_readTimeoutSec = seconds; }
    // The most messages (999999) and the largest message in bytes (999999999) one fetch takes.
    int getMaxCount() const { return m_maxCount; }
    void setMaxCount(int n) { m_maxCount = n; }
    int getSizeLimit() const { return m_sizeLimit; }
    void setSizeLimit(int bytes) { m_sizeLimit = bytes; }
    // Whether the certificates of valid signatures in fetched mail are kept (on), and whether
    // fetched S/MIME is unwrapped (on).
    bool getAutoSaveCerts() const { return m_autoSaveCerts; }
    void setAutoSaveCerts(bool on) { m_autoSaveCerts = on; }
    bool getAutoUnwrapSecurity() const { return m_autoUnwrapSecurity; }
    void setAutoUnwrapSecurity(bool on) { m_autoUnwrapSecurity = on; }

    // ---- Loading stored mail (MailMan_load.cpp). The filter, when set, is logged ("filter")
    // and every e-mail it does not hold for is dropped. Bundles keep the order of the source.
    // The messages of an mbox file as e-mails; an unreadable file gives an empty bundle (the
    // file reader's entries in the log). Never null.
    std::unique_ptr<MailBundle> loadMbx(const char* utf8Path, bool unwrapSecurity, LogBase& log);
    // The e-mails of a bundle's XML form; null when the text is not XML.
    std::unique_ptr<MailBundle> loadXmlBundle(const StringBuffer& xml, bool unwrapSecurity,
                                              LogBase& log);
    // Splits mbox bytes into message texts, in one pass, and hands each to onMessage (which may
    // take the text's contents). Line ends become CRLF (CR bytes dropped, LF written as CRLF);
    // other bytes, NUL included, stay. A message starts at each line beginning "From ", and that
    // line is dropped (one at the very end of the data, without a line break, gives no message),
    // as is one empty line that ends a message (the writers' spacing); text before the first
    // such line is a message of its own, kept whole, unless it holds nothing but line breaks.
    // Lines quoted as ">From ", ">>From " ... lose one '>'.
    static void splitMbox(const char* data, size_t size,
                          const std::function<void(StringBuffer& message)>& onMessage);

    // ---- POP3 retrieval (MailMan_pop3.cpp). Every operation takes a log (null: discarded) and
    // ends its session before returning unless it says otherwise.
    // TLS settings of the POP3 sessions: STLS when a plain server offers it (on), USER/PASS over
    // a connection that is not encrypted (off), the server check (on) and its CA file (empty:
    // the system store).
    void setTlsSettings(bool startTls, bool allowPlaintextLogin, bool verifyServer,
                        const char* trustedCaFile);
    // STAT: the message count, -1 on failure.
    int checkMail(LogBase* log);
    // A fresh UIDL listing: a new StringBuffer (the caller's) per message, in listing order.
    bool getUidls(ExtPtrArray& out, LogBase* log);
    // Connect and log in (STAT), then QUIT; and connect and read the greeting only.
    bool verifyPopLogin(LogBase* log);
    bool verifyPopConnection(LogBase* log);
    // The whole mailbox within SizeLimit and MaxCount, filtered. transferMail then deletes what
    // it returns, and only what was fetched whole in the same session; deleteFailures receives
    // how many of the returned messages are still on the server (0 when all were deleted).
    std::unique_ptr<MailBundle> transferMail(const char* receivedLog, ProgressMonitor* monitor,
                                             LogBase* log, int* deleteFailures = nullptr);
    std::unique_ptr<MailBundle> copyMail(const char* receivedLog, ProgressMonitor* monitor,
                                         LogBase* log);
    // Headers with bodyLines lines of body: of the first MaxCount messages (all), or of the
    // listing positions first to last (0-based); filtered.
    std::unique_ptr<MailBundle> fetchHeaders(bool all, int bodyLines, int first, int last,
                                             ProgressMonitor* monitor, LogBase* log);
    // The message with that UIDL, stamped with it in "X-UIDL"; null when it is not on the server
    // or could not be fetched whole.
    std::unique_ptr<Email2> fetchByUidl(const char* uidl, const char* receivedLog,
                                        ProgressMonitor* monitor, bool closeAfter, LogBase* log);
    // The message text as received (terminator included, still dot-stuffed); out is emptied.
    bool fetchMimeByUidl(const char* uidl, ProgressMonitor* monitor, LogBase* log, DataBuffer& out);
    // The messages (or headers) of the UIDLs (StringBuffer elements), in order; UIDLs no longer
    // on the server are skipped. Not filtered.
    std::unique_ptr<MailBundle> fetchMultiple(const ExtPtrArray& uidls, bool headersOnly,
                                              int bodyLines, const char* receivedLog,
                                              ProgressMonitor* monitor, LogBase* log);
    // DELE by UIDL; true only when every DELE the server was asked for was accepted (a UIDL no
    // longer on the server asks for none). deleted receives the accepted count.
    bool deleteByUidl(const char* uidl, ProgressMonitor* monitor, bool quit, LogBase* log);
    bool deleteUidls(const ExtPtrArray& uidls, ProgressMonitor* monitor, bool quit, LogBase* log,
                     int* deleted = nullptr);
    // DELE of the bundle's messages that carry a message number of the open session, from the
    // last to the first, stopping at the first failure; then QUIT. True when all were deleted;
    // deleted receives the accepted count.
    bool deleteBundle(MailBundle& bundle, ProgressMonitor* monitor, LogBase* log,
                      int* deleted = nullptr);
    // Source kind 1 for every e-mail; those the filter rejects are removed and deleted.
    void applyFilter(MailBundle& bundle, LogBase& log);
    // Ends the POP3 session (QUIT); the message cache stays.
    void closeSession();
    PopCache& popCache() { return m_cache; }

private:
    // Appends the e-mail to the bundle unless the filter (null: none) rejects it.
    static void keepIfMatching(std::unique_ptr<Email2> email, Expression* filter,
                               MailBundle& bundle);
    // ---- POP3 retrieval (MailMan_pop3.cpp)
    void configureCache();
    // QUIT after deletions: ok, made false (and logged, accepted set to 0) when the server did
    // not confirm it although it had accepted DELEs.
    bool commitDeletions(bool ok, int& accepted, LogBase& log);
    std::unique_ptr<MailBundle> fetchAllFiltered(const char* receivedLog, ProgressMonitor* monitor,
                                                 LogBase& log);
    PopCache m_cache;

    StringBuffer m_mailHost;
    StringBuffer m_popUsername;
    StringBuffer m_popPassword;
    StringBuffer m_filter;
    int m_port = kDefaultPort;
    bool m_ssl = false;
    bool m_spa = false;
    int m_connectTimeoutSec = kDefaultConnectTimeoutSec;
    int m_readTimeoutSec = 0;
    int m_maxCount = kDefaultMaxCount;
    int m_sizeLimit = kDefaultSizeLimit;
    bool m_autoSaveCerts = true;
    bool m_autoUnwrapSecurity = true;
};

} // namespace varnock
