#include "support/MailServers.h"

#include <cstdio>
#include <fstream>
#include <sstream>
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

bool DovecotServer::start(std::string* why)
{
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
    for (int attempt = 0; attempt < 3; ++attempt) {
        imapPort = freeLoopbackPort();
        imapsPort = freeLoopbackPort();
        pop3Port = freeLoopbackPort();
        pop3sPort = freeLoopbackPort();
        const std::string serverDir = m_dir.file("dovecot-" + std::to_string(attempt));
        if (!m_process.start({"bash", serverScriptsDir() + "/start_dovecot.sh", serverDir,
                              m_dir.file("pki"), std::to_string(imapPort),
                              std::to_string(imapsPort), std::to_string(pop3Port),
                              std::to_string(pop3sPort)},
                             m_dir.path(), m_dir.file("dovecot-start.log"))) {
            *why = "cannot start dovecot";
            return false;
        }
        bool up = true;
        for (int port : {imapPort, imapsPort, pop3Port, pop3sPort})
            up = up && m_process.waitForPort("127.0.0.1", port, 10000);
        if (up) {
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
    struct stat owner {};
    if (m_serverDir.empty() || stat(maildir.c_str(), &owner) != 0) return false;
    // Maildir delivery: written under tmp/, then renamed into new/ in one step.
    const std::string name = "2000000000.M" + std::to_string(++m_delivered) + "P2.varnock-test";
    const std::string tmp = maildir + "/tmp/" + name;
    writeFileBytes(tmp, message);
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
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = freeLoopbackPort();
        tlsPort = freeLoopbackPort();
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
