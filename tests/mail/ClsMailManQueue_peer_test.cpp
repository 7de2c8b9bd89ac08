// Queue files read by an independent MIME parser (Python's email package): the message and its
// attachment arrive whole, the settings fields are plain header fields after the message's own,
// and nothing in them is a defect.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>

#include "MailManTestUtil.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using namespace varnock;
using namespace mailman_test;

TEST(ClsMailManQueuePeer, PythonReadsTheQueueFileAsOneWholeMessage)
{
    ASSERT_TRUE(varnock_test::requirePeer("python3"));
    varnock_test::TempDir dir;
    const std::string queue = dir.file("queue");
    ASSERT_EQ(mkdir(queue.c_str(), 0700), 0);

    ClsMailMan m;
    XString host = xs("smtp.example.test"), user = xs("mailer"), password = xs("s3cret!");
    m.put_SmtpHostX(host);
    m.put_SmtpUsernameX(user);
    m.put_SmtpPasswordX(password);
    std::unique_ptr<ClsEmail> e = newEmail("Gr\xC3\xBC\xC3\x9F"
                                           "e aus der Warteschlange",
                                           {"to@example.test"});
    e->getEmail2()->addBcc("", "hidden@example.test");
    DataBuffer data;
    const std::string bytes(3000, '\x7f');
    data.append(bytes.data(), static_cast<u32>(bytes.size()));
    StringBuffer type;
    ASSERT_TRUE(e->getEmail2()->addDataAttachment("report.bin", nullptr, data, type));
    ASSERT_TRUE(m.SendQ2(e.get(), queue.c_str())) << logOf(m);
    XString path;
    m.get_LastSendQFilenameX(path);

    std::string out;
    ASSERT_EQ(varnock_test::runCommand("python3 " +
                                           varnock_test::dataPath("mail/read_queue_file.py") + " " +
                                           path.getUtf8(),
                                       &out),
              0)
        << out;
    EXPECT_NE(out.find("defects 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("field Subject: Gr\xC3\xBC\xC3\x9F"
                       "e aus der Warteschlange\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("field To: to@example.test\n"), std::string::npos) << out;
    EXPECT_NE(out.find("body Hello from the mail manager.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("attachment report.bin 3000\n"), std::string::npos) << out;
    // The settings fields come after the message's own fields, in their order.
    const char* order[] = {"field x-smtpPort: ",     "field x-smtpHost: ",
                           "field x-smtpUsername: ", "field x-smtpPassword: ",
                           "field x-vnBcc: ",        "field x-sendIndividual: yes\n",
                           "field x-startTls: no\n", "defects"};
    size_t last = out.find("field Subject: ");
    for (const char* item : order) {
        const size_t at = out.find(item);
        ASSERT_NE(at, std::string::npos) << item << "\n" << out;
        EXPECT_GT(at, last) << item << "\n" << out;
        last = at;
    }
    EXPECT_EQ(out.find("s3cret"), std::string::npos);
    EXPECT_EQ(out.find("hidden@"), std::string::npos);
}
