#pragma once
// MailMan: the POP3 side of the mail manager. For now it holds the POP3 settings of one mail
// manager with their defaults; the retrieval itself (sessions, the message cache, fetching and
// deleting) is added to this class later, beside these settings.
//
// Loading stored mail (MailMan_load.cpp) runs here too, so that the mail filter applies to an
// mbox file and to a bundle's XML form as it does to fetched mail.
//
// Texts are stored as the POP3 server receives them: the host name and the filter in UTF-8, the
// user name and the password in the process's ANSI code page (the facade converts on the way in
// and out). The password is kept for the login only: nothing here logs or shows it.
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace varnock {

class Email2;
class Expression;
class LogBase;
class MailBundle;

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

private:
    // Appends the e-mail to the bundle unless the filter (null: none) rejects it.
    static void keepIfMatching(std::unique_ptr<Email2> email, Expression* filter,
                               MailBundle& bundle);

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
