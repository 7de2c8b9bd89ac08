#pragma once
// The mail servers the protocol tests talk to, each started in a temporary directory of its own on
// free loopback ports and stopped (with its whole process group) when the object goes, even when
// a test fails: dovecot for IMAP, IMAPS, POP3 and POP3S (support/servers/start_dovecot.sh), an
// SMTP server on aiosmtpd with STARTTLS and AUTH (support/servers/smtp_server.py), and Postfix with
// STARTTLS and Cyrus SASL (support/servers/start_postfix.sh). Each uses the certificates of a test
// PKI made for it, whose CA is at caFile().

#include "support/ServerProcess.h"
#include "support/TestEnv.h"

#include <set>
#include <string>
#include <vector>

namespace varnock_test {

class DovecotServer {
public:
    // Users and passwords the server knows (see start_dovecot.sh); tester has one message.
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "tester-secret";
    static constexpr const char* kEmptyUser = "empty";
    static constexpr const char* kEmptyPassword = "empty-secret";

    // Starts dovecot and waits until every port answers; false with *why. With lmtp it also
    // takes mail by LMTP on lmtpPort (the local part of a recipient names the user).
    bool start(std::string* why, bool lmtp = false);
    int imapPort = 0;
    int lmtpPort = 0;
    int imapsPort = 0;
    int pop3Port = 0;
    int pop3sPort = 0;
    std::string caFile() const { return m_dir.file("pki/ca.pem"); }
    std::string log() const;
    // Delivers a message (RFC 822 text) into the user's INBOX (Maildir new/), owned like the
    // rest of that user's mail; false when it cannot be written.
    bool addMessage(const std::string& user, const std::string& message);
    // The user's Maildir (its new/ and cur/ hold the messages).
    std::string maildir(const std::string& user) const
    {
        return m_serverDir + "/home/" + user + "/Maildir";
    }
    // The contents of every message file in the user's Maildir (new/ and cur/).
    std::multiset<std::string> messages(const std::string& user) const;

private:
    TempDir m_dir;
    ServerProcess m_process;
    std::string m_serverDir;
    int m_delivered = 0;
};

class SmtpServer {
public:
    static constexpr const char* kUser = "mailer";
    static constexpr const char* kPassword = "smtp-secret";

    bool start(std::string* why);
    // STARTTLS (when asked) on port, implicit TLS on tlsPort.
    int port = 0;
    int tlsPort = 0;
    std::string caFile() const { return m_dir.file("pki/ca.pem"); }
    // The directory where each accepted message lands as msg-NNNNNN.eml.
    std::string mailDir() const { return m_dir.file("mail"); }
    std::string log() const { return m_process.output(); }

private:
    TempDir m_dir;
    ServerProcess m_process;
};

// Postfix as a test's own instance (never the system's): its configuration, queue, data, log and
// mail under a temporary directory, SMTP with STARTTLS on one port of 127.0.0.1, Cyrus SASL
// (PLAIN, LOGIN, CRAM-MD5, NTLM) from a sasldb of its own. Mailboxes of kDomain (alice, bob,
// sender) are Maildirs under mailDir(); with an LMTP port given, kLmtpDomain's user tester goes by
// LMTP to that port (a DovecotServer started with lmtp). Nothing else is delivered anywhere.
// Postfix's master program runs only as root.
class PostfixServer {
public:
    static constexpr const char* kUser = "mailer";
    static constexpr const char* kPassword = "postfix-secret";
    static constexpr const char* kDomain = "postfix.test";
    static constexpr const char* kLmtpDomain = "lmtp.test";

    bool start(std::string* why, int lmtpPort = 0);
    int port = 0;
    std::string caFile() const { return m_dir.file("pki/ca.pem"); }
    // The messages delivered to user@kDomain, oldest first.
    std::vector<std::string> mailbox(const std::string& user) const;
    // Waits up to timeoutMs for the user's mailbox to hold at least count messages, then returns
    // what it holds.
    std::vector<std::string> waitForMail(const std::string& user, size_t count,
                                         int timeoutMs) const;
    // The start script's output and the instance's mail log, for failure messages.
    std::string log() const;

private:
    TempDir m_dir;
    ServerProcess m_process;
    std::string m_serverDir;
};

} // namespace varnock_test
