/*
 * Starts Dovecot, Postfix and an aiosmtpd script as child processes for tests, and reads or plants
 * mail directly in the Maildirs of the first two. Each start checks that the programs are
 * installed, makes a test PKI, opens the directory to the server's own users, then makes up to
 * three attempts on newly picked loopback ports until they answer. A failed start returns false
 * with the reason in *why. The Maildir helpers work under the server directory that start records,
 * so start has to come first.
 */
#include "support/MailServers.h"

#include "support/DirTree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock_test {

namespace {

// Debian's interpreter, which has python3-aiosmtpd; another python3 on PATH may not.
const char kSystemPython[] = "/usr/bin/python3";

bool makePki(const TempDir& dir, std::string* why)
{
    return makeTestPki(dir.file("pki"), why);
}

} // namespace

bool DovecotServer::start(std::string* why, bool lmtp)
{
    // The fixed path is tried as well, because /usr/sbin is often not on an ordinary user's PATH.
    const bool installed =
        (!findPeer("dovecot").empty() || access("/usr/sbin/dovecot", X_OK) == 0) &&
        !findPeer("doveadm").empty();
    if (!installed) {
        *why = "dovecot is not installed (scripts/setup.sh installs dovecot-imapd, dovecot-pop3d)";
        return false;
    }
    if (!makePki(m_dir, why)) return false;
    // dovecot's own users (auth, mail) must reach the files under the directory.
    chmod(m_dir.path().c_str(), 0755);
    // A port that was free when picked can be taken before the server binds it, so each attempt
    // picks new ports and uses a directory of its own.
    for (int attempt = 0; attempt < 3; ++attempt) {
        imapPort = freeLoopbackPort();
        imapsPort = freeLoopbackPort();
        pop3Port = freeLoopbackPort();
        pop3sPort = freeLoopbackPort();
        // Port 0 stands for no LMTP listener: the script then gets no argument for it and the wait
        // below passes over it.
        lmtpPort = lmtp ? freeLoopbackPort() : 0;
        const std::string serverDir = m_dir.file("dovecot-" + std::to_string(attempt));
        std::vector<std::string> argv = {"bash", serverScriptsDir() + "/start_dovecot.sh",
                                         serverDir, m_dir.file("pki"), std::to_string(imapPort),
                                         std::to_string(imapsPort), std::to_string(pop3Port),
                                         std::to_string(pop3sPort)};
        if (lmtp) argv.push_back(std::to_string(lmtpPort));
        if (!m_process.start(argv, m_dir.path(), m_dir.file("dovecot-start.log"))) {
            *why = "cannot start dovecot";
            return false;
        }
        bool up = true;
        // Once one port has failed, the && skips the remaining waits, so a dead server costs one
        // timeout and not one for each port.
        for (int port : {imapPort, imapsPort, pop3Port, pop3sPort, lmtpPort})
            up = up && (port == 0 || m_process.waitForPort("127.0.0.1", port, 10000));
        if (up) {
            // Recorded only for an attempt that answered; addMessage takes an empty value to mean
            // that no server is running.
            m_serverDir = serverDir;
            return true;
        }
        m_process.stop();
    }
    *why = "dovecot did not answer on its ports:\n" + log();
    return false;
}

std::string DovecotServer::log() const
{
    std::string all = m_process.output();
    // Each attempt logs in its own directory, so all three are read. An attempt that never ran has
    // no file, and inserting its empty buffer sets the failbit of text, which is why text is made
    // anew each round.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::ifstream in(m_dir.file("dovecot-" + std::to_string(attempt) + "/dovecot.log"));
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

bool DovecotServer::addMessage(const std::string& user, const std::string& message)
{
    const std::string maildir = m_serverDir + "/home/" + user + "/Maildir";
    // Looking up the Maildir tells both that the user has one and which owner the new message
    // needs.
    struct stat owner {};
    if (m_serverDir.empty() || stat(maildir.c_str(), &owner) != 0) return false;
    // Maildir delivery: written under tmp/, then renamed into new/ in one step.
    const std::string name = "2000000000.M" + std::to_string(++m_delivered) + "P2.varnock-test";
    const std::string tmp = maildir + "/tmp/" + name;
    writeFileBytes(tmp, message);
    // The file belongs to the test's user when written. Its owner is changed before the rename, so
    // the server never finds a message under new/ that it may not read.
    if (chown(tmp.c_str(), owner.st_uid, owner.st_gid) != 0) return false;
    return rename(tmp.c_str(), (maildir + "/new/" + name).c_str()) == 0;
}

bool SmtpServer::start(std::string* why)
{
    if (runCommand(std::string(kSystemPython) + " -c 'import aiosmtpd' 2>/dev/null") != 0) {
        *why = "python3-aiosmtpd is not installed (scripts/setup.sh installs it)";
        return false;
    }
    if (!makePki(m_dir, why)) return false;
    // Postfix's daemons (the postfix user, delivery as nobody) must reach the files beneath.
    chmod(m_dir.path().c_str(), 0755);
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = freeLoopbackPort();
        tlsPort = freeLoopbackPort();
        // The two picks are independent and can coincide. Nothing has been started yet, so there
        // is nothing to stop, but the attempt is used up.
        if (tlsPort == port) continue;
        if (!m_process.start({kSystemPython, serverScriptsDir() + "/smtp_server.py",
                              std::to_string(port), m_dir.file("pki/server.pem"),
                              m_dir.file("pki/server.key"), mailDir(), kUser, kPassword,
                              std::to_string(tlsPort)},
                             m_dir.path(), m_dir.file("smtp.log"))) {
            *why = "cannot start the SMTP server";
            return false;
        }
        if (m_process.waitForPort("127.0.0.1", port, 10000) &&
            m_process.waitForPort("127.0.0.1", tlsPort, 10000))
            return true;
        m_process.stop();
    }
    *why = "the SMTP server did not answer:\n" + log();
    return false;
}

} // namespace varnock_test

namespace varnock_test {

bool PostfixServer::start(std::string* why, int lmtpPort)
{
    // Debian's postfix and sasl2-bin; the master program is found the way the script finds it.
    const bool installed = access("/usr/sbin/postfix", X_OK) == 0 &&
                           access("/usr/sbin/postconf", X_OK) == 0 &&
                           access("/usr/sbin/saslpasswd2", X_OK) == 0;
    if (!installed) {
        *why = "postfix or sasl2-bin is not installed (scripts/setup.sh installs postfix, "
               "sasl2-bin, libsasl2-modules)";
        return false;
    }
    if (geteuid() != 0) {
        *why = "Postfix's master program runs only as root; run the Postfix tests as root";
        return false;
    }
    if (!makePki(m_dir, why)) return false;
    // Postfix's daemons (the postfix user, delivery as nobody) must reach the files beneath.
    chmod(m_dir.path().c_str(), 0755);
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = freeLoopbackPort();
        const std::string serverDir = m_dir.file("postfix-" + std::to_string(attempt));
        std::vector<std::string> argv = {"bash", serverScriptsDir() + "/start_postfix.sh",
                                         serverDir, m_dir.file("pki"), std::to_string(port)};
        // With lmtpPort 0 the argument is left out altogether; otherwise the port goes to the
        // script as its last argument.
        if (lmtpPort) argv.push_back(std::to_string(lmtpPort));
        // Postfix's master wants to lead its session (it tries setsid, which fails for a mere
        // process group leader).
        if (!m_process.start(argv, m_dir.path(), m_dir.file("postfix-start.log"), {}, true)) {
            *why = "cannot start Postfix";
            return false;
        }
        // Set before the wait, unlike Dovecot's, so that after a failure log() can read the
        // maillog of the last attempt.
        m_serverDir = serverDir;
        if (m_process.waitForPort("127.0.0.1", port, 15000)) return true;
        m_process.stop();
    }
    *why = "Postfix did not answer on its port:\n" + log();
    return false;
}

std::multiset<std::string> DovecotServer::messages(const std::string& user) const
{
    // A multiset compares contents whatever the file names or order, yet still shows a message
    // that was delivered twice.
    std::multiset<std::string> out;
    // A message moves from new/ to cur/ once a mail client's session has seen it, so both are
    // read; tmp/ holds unfinished deliveries and is left out.
    for (const char* sub : {"/new", "/cur"}) {
        const std::string dir = maildir(user) + sub;
        for (const std::string& name : namesIn(dir))
            if (name[0] != '.') out.insert(readFileBytes(dir + "/" + name));
    }
    return out;
}

std::vector<std::string> PostfixServer::mailbox(const std::string& user) const
{
    // Maildir names start with the delivery time in seconds and are unique; the modification
    // time, then the name, orders them.
    const std::string newDir = m_serverDir + "/mail/" + user + "/new";
    std::vector<std::pair<std::pair<long long, std::string>, std::string>> found;
    for (const std::string& name : namesIn(newDir)) {
        const std::string path = newDir + "/" + name;
        struct stat st {};
        // A file that has gone since the listing is passed over.
        if (stat(path.c_str(), &st) != 0) continue;
        // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020. Present-day
        // times come to about 1.7e18, well within a long long.
        const long long when = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
                               st.st_mtim.tv_nsec;
        found.push_back({{when, name}, path});
    }
    // Pairs compare by time first and by name when the times are equal, which keeps the order the
    // same from call to call.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (const auto& f : found)
        out.push_back(readFileBytes(f.second));
    return out;
}

std::vector<std::string> PostfixServer::waitForMail(const std::string& user, size_t count,
                                                    int timeoutMs) const
{
    // The steady clock keeps the deadline right even if the system time is changed during the
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Only names are counted while polling; the contents are read once, after the loop.
        if (namesIn(m_serverDir + "/mail/" + user + "/new").size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Running out of time is not reported: the caller gets the mail that is there, which may be
    // fewer or more than count, and has to check the size. With a timeout of 0 the mailbox is read
    // once without waiting.
    return mailbox(user);
}

std::string PostfixServer::log() const
{
    std::ifstream in(m_serverDir + "/maillog");
    std::stringstream text;
    text << in.rdbuf();
    return m_process.output() + text.str();
}

} // namespace varnock_test
