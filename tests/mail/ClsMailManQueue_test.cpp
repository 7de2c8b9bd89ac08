// The queue-service hand-off: where the queue directory comes from (the registry, or the
// argument, trimmed), which directories are refused, the files it writes (mode 0600, renamed
// into place, the settings fields in order, the login ones enciphered under the queue key, no
// line break taken from a value), and reading a file back into an e-mail and the settings.
#include <varnock/crypto/EasyCrypt.h>
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VN_Registry.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>

#include "MailManTestUtil.h"
#include "support/RegistryDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace varnock;
using namespace mailman_test;

namespace {

std::string deciphered(const std::string& value, const char* key = ClsMailMan::kDefaultQueueKey)
{
    StringBuffer text;
    text.setString(value.c_str());
    EasyCrypt::decryptBase64String(key, text);
    return str(text);
}

// The header block's field names in order, and one field's raw value.
std::vector<std::string> fieldNames(const std::string& message)
{
    std::vector<std::string> names;
    size_t pos = 0;
    for (;;) {
        const size_t end = message.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        if (message[pos] != ' ' && message[pos] != '\t')
            names.push_back(message.substr(pos, message.find(':', pos) - pos));
        pos = end + 2;
    }
    return names;
}

std::string rawField(const std::string& message, const std::string& name)
{
    const std::string header = message.substr(0, message.find("\r\n\r\n") + 2);
    size_t p = ("\r\n" + header).find("\r\n" + name + ": ");
    if (p == std::string::npos) return "";
    p += name.size() + 2;
    return header.substr(p, header.find("\r\n", p) - p);
}

class MailManQueueTest : public varnock_test::RegistryDirTest {
protected:
    void SetUp() override
    {
        RegistryDirTest::SetUp();
        m_queue = m_dir.file("queue");
        ASSERT_EQ(mkdir(m_queue.c_str(), 0700), 0);
        XString host = xs("smtp.example.test"), user = xs("mailer"), password = xs("s3cret!"),
                domain = xs("CORP"), method = xs("LOGIN");
        m_mail.put_SmtpHostX(host);
        m_mail.put_SmtpPort(587);
        m_mail.put_SmtpUsernameX(user);
        m_mail.put_SmtpPasswordX(password);
        m_mail.put_SmtpLoginDomainX(domain);
        m_mail.put_SmtpAuthMethodX(method);
        m_mail.put_StartTLS(true);
    }

    void setRegistryQueueDir(const std::string& dir)
    {
        VN_Registry registry;
        RegKey key = registry.openOrCreateProductKey("Varnock Software, Inc.", "Spoolex", nullptr);
        ASSERT_NE(key, 0u);
        EXPECT_EQ(VN_Registry::setStringValue(key, "QueueDir", dir.c_str()), 0);
        VN_Registry::closeKey(key);
    }

    std::string lastFile()
    {
        XString out;
        m_mail.get_LastSendQFilenameX(out);
        return out.getUtf8();
    }

    std::string m_queue;
    ClsMailMan m_mail;
};

} // namespace

TEST_F(MailManQueueTest, SendQReadsTheDirectoryFromTheRegistry)
{
    std::unique_ptr<ClsEmail> e = newEmail("queued", {"to@example.test"});
    EXPECT_FALSE(m_mail.SendQ(e.get()));
    EXPECT_NE(logOf(m_mail).find("Varnock Spoolex is not installed on this computer"),
              std::string::npos);
    EXPECT_EQ(lastFile(), "");

    setRegistryQueueDir("  " + m_queue + "\t\r\n");
    ASSERT_TRUE(m_mail.SendQ(e.get())) << logOf(m_mail);
    const std::string path = lastFile();
    EXPECT_EQ(path.rfind(m_queue + "/e_", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".eml");
    // The only name in the directory: the temporary one was renamed into place.
    const std::vector<std::string> names = varnock_test::namesIn(m_queue);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(m_queue + "/" + names[0], path);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(m_mail.SendQ(nullptr));
    EXPECT_NE(logOf(m_mail).find("Email parameter is NULL in SendQ"), std::string::npos);
}

TEST_F(MailManQueueTest, TheFileCarriesTheSettingsFieldsInOrder)
{
    std::unique_ptr<ClsEmail> e = newEmail("fields", {"to@example.test"});
    e->getEmail2()->addBcc("", "b1@example.test");
    e->getEmail2()->setHeaderField("VNX-Bcc", "b2@example.test");
    ASSERT_TRUE(m_mail.SendQ2(e.get(), m_queue.c_str())) << logOf(m_mail);
    const std::string text = varnock_test::readFileBytes(lastFile());
    std::vector<std::string> names = fieldNames(text);
    const std::vector<std::string> tail = {"x-smtpPort",     "x-smtpHost",       "x-smtpUsername",
                                           "x-smtpPassword", "x-smtpDomain",     "x-smtpAuthMethod",
                                           "x-vnBcc",        "x-sendIndividual", "x-startTls"};
    ASSERT_GE(names.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - tail.size(), names.end()), tail) << text;
    const struct {
        const char* name;
        const char* plain;
    } enciphered[] = {{"x-smtpPort", "587"},
                      {"x-smtpHost", "smtp.example.test"},
                      {"x-smtpUsername", "mailer"},
                      {"x-smtpPassword", "s3cret!"},
                      {"x-smtpDomain", "CORP"},
                      {"x-smtpAuthMethod", "LOGIN"},
                      {"x-vnBcc", "b1@example.test,b2@example.test"}};
    for (const auto& f : enciphered) {
        const std::string value = rawField(text, f.name);
        EXPECT_NE(value, f.plain) << f.name;
        EXPECT_EQ(deciphered(value), f.plain) << f.name;
    }
    EXPECT_EQ(rawField(text, "x-sendIndividual"), "yes");
    EXPECT_EQ(rawField(text, "x-startTls"), "yes");
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("b2@example.test"), std::string::npos);

    // Empty settings write no field; without Bcc recipients there is no x-vnBcc.
    XString empty;
    m_mail.put_SmtpUsernameX(empty);
    m_mail.put_SmtpPasswordX(empty);
    m_mail.put_SendIndividual(false);
    m_mail.put_StartTLS(false);
    std::unique_ptr<ClsEmail> plain = newEmail("plain", {"to@example.test"});
    ASSERT_TRUE(m_mail.SendQ2(plain.get(), m_queue.c_str()));
    const std::string second = varnock_test::readFileBytes(lastFile());
    names = fieldNames(second);
    for (const char* absent : {"x-smtpUsername", "x-smtpPassword", "x-vnBcc"})
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    EXPECT_EQ(rawField(second, "x-sendIndividual"), "no");
    EXPECT_EQ(rawField(second, "x-startTls"), "no");
}

TEST_F(MailManQueueTest, TheDirectoryTextIsTrimmedAndEndsInOneSeparator)
{
    std::unique_ptr<ClsEmail> e = newEmail("dir", {"to@example.test"});
    const struct {
        std::string given;
        std::string prefix;
    } cases[] = {
        {m_queue, m_queue + "/e_"},
        {m_queue + "/", m_queue + "/e_"},
        {m_queue + "\\", m_queue + "\\e_"},
        {" \t" + m_queue + " \r\n", m_queue + "/e_"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_mail.SendQ2(e.get(), c.given.c_str())) << c.given << "\n" << logOf(m_mail);
        EXPECT_EQ(lastFile().rfind(c.prefix, 0), 0u) << lastFile();
    }
    EXPECT_EQ(varnock_test::namesIn(m_queue).size(), 4u);
    for (const char* missing : {static_cast<const char*>(nullptr), "", "  \t"}) {
        EXPECT_FALSE(m_mail.SendQ2(e.get(), missing));
        EXPECT_NE(logOf(m_mail).find("Queue Directory parameter is NULL in SendQ2"),
                  std::string::npos);
    }
}

TEST_F(MailManQueueTest, ADirectoryOthersMayChangeIsRefused)
{
    std::unique_ptr<ClsEmail> e = newEmail("refused", {"to@example.test"});
    const struct {
        unsigned mode;
        const char* text;
    } cases[] = {
        {0777, "writable by no one else"},
        {0770, "writable by no one else"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(m_queue.c_str(), c.mode), 0);
        EXPECT_FALSE(m_mail.SendQ2(e.get(), m_queue.c_str()));
        const std::string log = logOf(m_mail);
        EXPECT_NE(log.find(c.text), std::string::npos) << log;
        EXPECT_NE(log.find("Failed to write EML file."), std::string::npos) << log;
        EXPECT_EQ(lastFile().rfind(m_queue + "/e_", 0), 0u);
        EXPECT_TRUE(varnock_test::namesIn(m_queue).empty());
    }
    ASSERT_EQ(chmod(m_queue.c_str(), 0700), 0);
    EXPECT_FALSE(m_mail.SendQ2(e.get(), m_dir.file("missing").c_str()));
    EXPECT_NE(logOf(m_mail).find("Failed to open the queue directory."), std::string::npos);
}

TEST_F(MailManQueueTest, LoadQueuedEmailGivesBackTheMessageAndEverySetting)
{
    std::unique_ptr<ClsEmail> e = newEmail("round trip", {"to@example.test"});
    e->getEmail2()->addBcc("", "b1@example.test");
    e->getEmail2()->addBcc("", "b2@example.test");
    ASSERT_TRUE(m_mail.SendQ2(e.get(), m_queue.c_str()));
    const std::string path = lastFile();

    ClsMailMan fresh;
    std::unique_ptr<ClsEmail> back(fresh.LoadQueuedEmail(path.c_str()));
    ASSERT_NE(back, nullptr) << logOf(fresh);
    EXPECT_EQ(read(fresh, &ClsMailMan::get_SmtpHostX), "smtp.example.test");
    EXPECT_EQ(fresh.get_SmtpPort(), 587);
    EXPECT_EQ(read(fresh, &ClsMailMan::get_SmtpUsernameX), "mailer");
    EXPECT_EQ(read(fresh, &ClsMailMan::get_SmtpPasswordX), "s3cret!");
    EXPECT_EQ(read(fresh, &ClsMailMan::get_SmtpLoginDomainX), "CORP");
    EXPECT_EQ(read(fresh, &ClsMailMan::get_SmtpAuthMethodX), "LOGIN");
    EXPECT_TRUE(fresh.get_StartTLS());
    Email2& loaded = *back->getEmail2();
    EXPECT_EQ(field(loaded, "Subject"), "round trip");
    for (int i = 0; i < loaded.getNumHeaderFields(); ++i) {
        StringBuffer name;
        loaded.getHeaderFieldName(i, name);
        EXPECT_NE(str(name).rfind("x-smtp", 0), 0u) << str(name);
        EXPECT_NE(str(name), "x-sendIndividual");
        EXPECT_NE(str(name), "x-startTls");
    }
    // The Bcc list stays with the e-mail, enciphered, for the service to use.
    EXPECT_EQ(deciphered(field(loaded, "x-vnBcc")), "b1@example.test,b2@example.test");
    EXPECT_EQ(logOf(fresh).find("s3cret"), std::string::npos);

    // Empty settings load as empty texts; "no" leaves StartTLS as it was.
    XString empty;
    m_mail.put_SmtpUsernameX(empty);
    m_mail.put_StartTLS(false);
    ASSERT_TRUE(m_mail.SendQ2(e.get(), m_queue.c_str()));
    std::unique_ptr<ClsEmail> second(fresh.LoadQueuedEmail(lastFile().c_str()));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(read(fresh, &ClsMailMan::get_SmtpUsernameX), "");
    EXPECT_TRUE(fresh.get_StartTLS());
}

TEST_F(MailManQueueTest, TheQueueKeyIsASetting)
{
    XString key = xs("another-key");
    m_mail.put_QueueKeyX(key);
    std::unique_ptr<ClsEmail> e = newEmail("keyed", {"to@example.test"});
    ASSERT_TRUE(m_mail.SendQ2(e.get(), m_queue.c_str()));
    const std::string text = varnock_test::readFileBytes(lastFile());
    EXPECT_EQ(deciphered(rawField(text, "x-smtpHost"), "another-key"), "smtp.example.test");

    ClsMailMan defaultKey;
    std::unique_ptr<ClsEmail> wrong(defaultKey.LoadQueuedEmail(lastFile().c_str()));
    ASSERT_NE(wrong, nullptr);
    EXPECT_NE(read(defaultKey, &ClsMailMan::get_SmtpHostX), "smtp.example.test");
    ClsMailMan sameKey;
    sameKey.put_QueueKeyX(key);
    std::unique_ptr<ClsEmail> right(sameKey.LoadQueuedEmail(lastFile().c_str()));
    EXPECT_EQ(read(sameKey, &ClsMailMan::get_SmtpHostX), "smtp.example.test");
}

TEST_F(MailManQueueTest, LoadQueuedEmailOfAMissingFileChangesNothing)
{
    ClsMailMan fresh;
    const std::string missing = m_queue + "/none.eml";
    EXPECT_EQ(fresh.LoadQueuedEmail(missing.c_str()), nullptr);
    const std::string log = logOf(fresh);
    EXPECT_NE(log.find("Failed to load EML file to create email object."), std::string::npos);
    EXPECT_NE(log.find("filename: " + missing), std::string::npos) << log;
    EXPECT_EQ(read(fresh, &ClsMailMan::get_SmtpHostX), "localhost");
}

TEST_F(MailManQueueTest, SendMimeQWritesTheEnvelopeAndRefusesLineBreaks)
{
    const std::string mime = "From: a@example.test\r\nSubject: ready\r\n\r\nBody.\r\n";
    EXPECT_FALSE(m_mail.SendMimeQ("a@example.test", "b@example.test", mime.c_str()));
    EXPECT_NE(logOf(m_mail).find("Varnock Spoolex is not installed"), std::string::npos);
    setRegistryQueueDir(m_queue);

    ASSERT_TRUE(m_mail.SendMimeQ("a@example.test", "b@example.test, c@example.test", mime.c_str()))
        << logOf(m_mail);
    std::string text = varnock_test::readFileBytes(lastFile());
    EXPECT_EQ(rawField(text, "x-sendMime"), "yes");
    EXPECT_EQ(rawField(text, "x-from"), "a@example.test");
    EXPECT_EQ(rawField(text, "x-recipients"), "b@example.test, c@example.test");
    EXPECT_EQ(deciphered(rawField(text, "x-smtpHost")), "smtp.example.test");
    EXPECT_EQ(rawField(text, "x-vnBcc"), "");
    EXPECT_NE(text.find("Body."), std::string::npos);

    ASSERT_TRUE(m_mail.SendMimeQ("", "", mime.c_str()));
    text = varnock_test::readFileBytes(lastFile());
    std::vector<std::string> names = fieldNames(text);
    EXPECT_EQ(std::count(names.begin(), names.end(), "x-from"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "x-recipients"), 0);

    const size_t before = varnock_test::namesIn(m_queue).size();
    for (const char* from : {"a@example.test\r\nx-smtpHost: evil", "a@example.test\nBcc: x"}) {
        EXPECT_FALSE(m_mail.SendMimeQ(from, "b@example.test", mime.c_str()));
        EXPECT_FALSE(m_mail.SendMimeQ("a@example.test", from, mime.c_str()));
        EXPECT_NE(logOf(m_mail).find("may not hold a line break"), std::string::npos);
    }
    EXPECT_EQ(varnock_test::namesIn(m_queue).size(), before);
}
