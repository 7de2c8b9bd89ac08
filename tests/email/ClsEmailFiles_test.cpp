// Saving attachments and related items into a directory: the names parts are saved under
// (hostile ones included), OverwriteExisting, links planted in the target, directories that
// cannot be made, and what is logged. Every test compares the whole temporary tree before and
// after, so a file written anywhere but where it belongs fails it.
#include "EmailTestUtil.h"

#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/XString.h>

#include <support/DirTree.h>
#include <support/LogText.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// The length is given because the text holds a NUL: without it the string would stop after
// "attached ", 9 bytes instead of 20. The control byte, the 0xFF and the CRLF show up a save that
// treats the data as text.
const std::string kContent("attached \x00\x01\xFF bytes\r\n", 20);

std::string logOf(ClsEmail& e)
{
    // Carriage returns are dropped so that expected texts can be written with a bare "\n". After
    // an erase the next character moves to the same index, so the search goes on from there and
    // not one further.
    std::string log = textLogOf(*e.getLog());
    for (size_t at = log.find('\r'); at != std::string::npos; at = log.find('\r', at))
        log.erase(at, 1);
    return log;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A new e-mail with a text body and one attachment per name, each holding kContent.
std::unique_ptr<Email2> withAttachments(const std::vector<std::string>& names)
{
    // Attachments get the indices of their names in the list. The checks here are EXPECT and not
    // ASSERT, since ASSERT returns without a value and will not compile in a function that returns
    // one.
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("body"), false);
    for (const std::string& n : names) {
        StringBuffer type;
        EXPECT_TRUE(e->addDataAttachment("x.bin", nullptr, bytes(kContent), type));
        // The name is set on the engine as it stands, without the trimming the facade does.
        e->getAttachment(e->getNumAttachments() - 1)->setAttachmentName(n.c_str());
    }
    return e;
}

// An e-mail parsed from MIME whose one attachment has the Content-Disposition parameters given.
std::unique_ptr<Email2> parsedWith(const std::string& dispositionParams)
{
    // The base64 text must stay the encoding of kContent, since the tests compare the saved file
    // with that constant. The parameters are put in as they stand, so a caller can pass any
    // encoded form of the name.
    return load("MIME-Version: 1.0\r\n"
                "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                "--b1\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                "--b1\r\nContent-Type: application/octet-stream\r\n"
                "Content-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; " +
                dispositionParams +
                "\r\n\r\n"
                "YXR0YWNoZWQgAAH/IGJ5dGVzDQo=\r\n"
                "--b1--\r\n");
}

std::set<std::string> treeSet(const std::string& dir)
{
    const std::vector<std::string> t = treeOf(dir);
    return std::set<std::string>(t.begin(), t.end());
}

// The paths added to the tree since before (none may have gone).
std::vector<std::string> added(const std::set<std::string>& before, const std::string& dir)
{
    // Only paths are compared here, so a file whose content was replaced does not appear; tests
    // that care about this read the file as well. The set is sorted, so the result can be compared
    // with a list in alphabetical order.
    const std::set<std::string> after = treeSet(dir);
    std::vector<std::string> out;
    for (const std::string& p : after)
        if (!before.count(p)) out.push_back(p);
    for (const std::string& p : before)
        EXPECT_TRUE(after.count(p)) << "removed: " << p;
    return out;
}

bool isSymlink(const std::string& path)
{
    // lstat looks at the link itself. stat would follow it, reporting the type of the file behind
    // it and failing on a link that leads nowhere.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The target directory lies one level below the temporary root. A name that climbs out by one
// step, such as "../x", therefore lands in the root, where the tree comparison sees it as "x"
// instead of "out/x".
class ClsEmailFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_target = m_root.path() + "/out";
        ASSERT_EQ(mkdir(m_target.c_str(), 0755), 0);
        writeFileBytes(m_root.file("outside.txt"), "outside");
    }

    std::string target(const std::string& name) const { return m_target + "/" + name; }

    // Saves one attachment, by zero-based index, into the target. The directory string is built
    // anew for each call, so nothing a call might do to it carries over to the next.
    bool saveAttachment(ClsEmail& e, int index)
    {
        XString dir = XString::fromUtf8(m_target.c_str());
        return e.SaveAttachedFileX(index, dir);
    }

    TempDir m_root;
    std::string m_target;
};

} // namespace

TEST_F(ClsEmailFiles, HostileNamesAreSavedInsideTheTargetOnly)
{
    // These names test a limit of 200 bytes that keeps the extension. The 304 bytes of longPlain
    // become 196 letters plus ".pdf". In longCjk each character takes 3 bytes: 65 of them make
    // 195, a 66th would make 198 and pass the 196 left beside ".txt", so the name ends at 199
    // bytes with no character cut in half. The extension of longExtension is itself too long, so
    // the name is simply cut at 200.
    const std::string longPlain = std::string(300, 'a') + ".pdf";
    std::string longCjk;
    for (int i = 0; i < 100; ++i)
        longCjk += "\xE6\x97\xA5";
    std::string cutCjk;
    for (int i = 0; i < 65; ++i)
        cutCjk += "\xE6\x97\xA5";
    const std::string longExtension = "x." + std::string(250, 'e');

    // What follows the last separator is the name. If that is empty, "." or "..", or holds a
    // control character, a generated name with the index takes its place. Other forbidden
    // characters are cleaned away: "a|b?.txt" becomes "a_b.txt", but "<>" leaves nothing usable
    // and is generated too. An attachment with no name at all gets "attachedFile.dat", without the
    // index and without the notice in the log, hence false in that row.
    const struct {
        std::string name;
        std::string saved;
        bool generated;
    } cases[] = {
        {"../x", "x", false},
        {"/etc/passwd", "passwd", false},
        {"a/../../b", "b", false},
        {"..", "attachedFile0.dat", true},
        {".", "attachedFile0.dat", true},
        {"dir/", "attachedFile0.dat", true},
        {"sub/..", "attachedFile0.dat", true},
        {"<>", "attachedFile0.dat", true},
        {"", "attachedFile.dat", false},
        {"a\x01"
         "b.txt",
         "attachedFile0.dat", true},
        {"tab\there.txt", "attachedFile0.dat", true},
        {"line\nbreak.txt", "attachedFile0.dat", true},
        {"del\x7f.txt", "attachedFile0.dat", true},
        // A backslash separates as '/' does, on every path this library takes in.
        {"..\\x", "x", false},
        {"..\\..\\evil.txt", "evil.txt", false},
        {"C:\\Windows\\win.ini", "win.ini", false},
        {"a\\..\\..\\b", "b", false},
        {"a|b?.txt", "a_b.txt", false},
        {"x:y", "x_y", false},
        {"...", "...", false},
        {".hidden", ".hidden", false},
        {longPlain, std::string(196, 'a') + ".pdf", false},
        {longCjk + ".txt", cutCjk + ".txt", false},
        {longExtension, longExtension.substr(0, 200), false},
        {"caf\xC3\xA9 \xE2\x9C\x93.txt", "caf\xC3\xA9 \xE2\x9C\x93.txt", false},
    };
    for (const auto& c : cases) {
        // The snapshot must come before the save, as the check below accepts exactly one new path
        // in the whole temporary tree.
        const std::set<std::string> before = treeSet(m_root.path());
        ClsEmail e(withAttachments({c.name}));
        EXPECT_TRUE(saveAttachment(e, 0)) << c.name << "\n" << logOf(e);
        EXPECT_EQ(added(before, m_root.path()), std::vector<std::string>{"out/" + c.saved})
            << c.name;
        EXPECT_EQ(readFileBytes(target(c.saved)), kContent) << c.name;
        EXPECT_TRUE(contains(logOf(e), "saved: " + target(c.saved))) << logOf(e);
        EXPECT_EQ(contains(logOf(e), "A generated file name is used instead"), c.generated)
            << c.name << "\n"
            << logOf(e);
        // The file has to go before the next row. Several rows end in "attachedFile0.dat", and as
        // overwriting is on by default, a file left behind would be replaced and no path would
        // count as added.
        EXPECT_EQ(unlink(target(c.saved).c_str()), 0);
    }
}

TEST_F(ClsEmailFiles, NamesFromParsedMessagesAreMadeSafeToo)
{
    // The names arrive encoded, so they have to be cleaned after decoding. "..%2F..%2Fup.txt"
    // holds no slash as it is sent, but decodes to "../../up.txt", which must be saved as
    // "up.txt".
    const struct {
        const char* params;
        const char* saved;
    } cases[] = {
        // The parser ends a name at an encoded NUL byte.
        {"filename*=utf-8''a%00b.txt", "a"},
        {"filename*=utf-8''%2E%2E", "attachedFile0.dat"},
        {"filename*=utf-8''..%2F..%2Fup.txt", "up.txt"},
        {"filename=\"=?utf-8?Q?..=2F..=2Fq.txt?=\"", "q.txt"},
        {"filename=\"=?utf-8?B?Li4=?=\"", "attachedFile0.dat"},
        {"filename=\"=?utf-8?Q?a=01b?=\"", "attachedFile0.dat"},
    };
    for (const auto& c : cases) {
        const std::set<std::string> before = treeSet(m_root.path());
        ClsEmail e(parsedWith(c.params));
        // This stops the test if the part was not taken as an attachment, since index 0 would then
        // refer to nothing.
        ASSERT_EQ(e.get_NumAttachments(), 1) << c.params;
        EXPECT_TRUE(saveAttachment(e, 0)) << c.params << "\n" << logOf(e);
        EXPECT_EQ(added(before, m_root.path()),
                  std::vector<std::string>{std::string("out/") + c.saved})
            << c.params;
        EXPECT_EQ(readFileBytes(target(c.saved)), kContent) << c.params;
        unlink(target(c.saved).c_str());
    }
}

TEST_F(ClsEmailFiles, CleanedNamesBecomeTheAttachmentsName)
{
    // Saving can change the e-mail. "a|b?.txt" had characters replaced, so the attachment takes
    // the cleaned name; "../../up.txt" merely lost its directories on the way to disk and keeps
    // its name in the e-mail.
    ClsEmail e(withAttachments({"a|b?.txt", "../../up.txt"}));
    ASSERT_TRUE(saveAttachment(e, 0));
    ASSERT_TRUE(saveAttachment(e, 1));
    XString name;
    e.GetAttachmentFilenameX(0, name);
    EXPECT_EQ(std::string(name.getUtf8()), "a_b.txt");
    e.GetAttachmentFilenameX(1, name);
    EXPECT_EQ(std::string(name.getUtf8()), "../../up.txt") << "only cleaning renames the part";
}

TEST_F(ClsEmailFiles, OverwriteExistingReplacesOrMakesANewName)
{
    writeFileBytes(target("report.pdf"), "old");
    ClsEmail e(withAttachments({"report.pdf"}));
    EXPECT_TRUE(e.get_OverwriteExisting()) << "on by default";

    e.put_OverwriteExisting(false);
    EXPECT_FALSE(e.get_OverwriteExisting());
    // The old report.pdf is already in this snapshot, so the one path added must be the newly
    // named file.
    std::set<std::string> before = treeSet(m_root.path());
    ASSERT_TRUE(saveAttachment(e, 0)) << logOf(e);
    const std::vector<std::string> made = added(before, m_root.path());
    ASSERT_EQ(made.size(), 1u);
    // Four capitals or digits go between the stem and the extension, as in "report_7KQ2.pdf". They
    // differ from run to run, so the test matches a pattern and takes the real name from the tree.
    EXPECT_TRUE(std::regex_match(made[0], std::regex("out/report_[A-Z0-9]{4}\\.pdf"))) << made[0];
    EXPECT_EQ(readFileBytes(m_root.path() + "/" + made[0]), kContent);
    EXPECT_EQ(readFileBytes(target("report.pdf")), "old");
    EXPECT_TRUE(contains(logOf(e), "saved: " + m_root.path() + "/" + made[0])) << logOf(e);
    XString name;
    e.GetAttachmentFilenameX(0, name);
    // The attachment was renamed to the new file name as well. That is why the next step needs a
    // second e-mail: this one no longer holds an attachment called "report.pdf".
    EXPECT_EQ("out/" + std::string(name.getUtf8()), made[0]);

    ClsEmail again(withAttachments({"report.pdf"}));
    before = treeSet(m_root.path());
    ASSERT_TRUE(saveAttachment(again, 0));
    // Replacing a file adds no path, so an empty list is right here, and the content check that
    // follows proves that the file was written.
    EXPECT_TRUE(added(before, m_root.path()).empty());
    EXPECT_EQ(readFileBytes(target("report.pdf")), kContent);
}

TEST_F(ClsEmailFiles, ALinkPlantedInTheTargetIsNeverWrittenThrough)
{
    const std::string outside = m_root.file("outside.txt");
    // The three links lead to an existing file, to a file that does not exist and to a directory.
    // The second matters because opening it for writing in the usual way would create nowhere.txt
    // outside the target.
    ASSERT_EQ(symlink(outside.c_str(), target("report.pdf").c_str()), 0);
    ASSERT_EQ(symlink(m_root.file("nowhere.txt").c_str(), target("dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink(m_root.path().c_str(), target("dirlink").c_str()), 0);

    for (const char* name : {"report.pdf", "dangling.txt", "dirlink"}) {
        const std::set<std::string> before = treeSet(m_root.path());
        ClsEmail e(withAttachments({name}));
        // With overwriting on, a link under the wanted name makes the save fail. The link is
        // neither followed nor replaced by a plain file.
        EXPECT_FALSE(saveAttachment(e, 0)) << name;
        EXPECT_TRUE(contains(logOf(e), "symbolic link")) << logOf(e);
        EXPECT_TRUE(added(before, m_root.path()).empty()) << name;
        EXPECT_TRUE(isSymlink(target(name))) << name;

        // With overwriting off, a link counts as a name already taken, even when it leads nowhere,
        // so the file gets a new name beside it. The snapshot from before the failed save still
        // serves, as that save added nothing.
        e.put_OverwriteExisting(false);
        ASSERT_TRUE(saveAttachment(e, 0)) << name << "\n" << logOf(e);
        const std::vector<std::string> made = added(before, m_root.path());
        ASSERT_EQ(made.size(), 1u) << name;
        EXPECT_EQ(readFileBytes(m_root.path() + "/" + made[0]), kContent);
        EXPECT_TRUE(isSymlink(target(name))) << name;
    }
    // Writing through the first link would change the content of a file that exists already, which
    // a comparison of paths cannot show, so it is read here.
    EXPECT_EQ(readFileBytes(outside), "outside");
    EXPECT_NE(access(m_root.file("nowhere.txt").c_str(), F_OK), 0);
}

TEST_F(ClsEmailFiles, SaveAllAttachmentsGoesOnAfterAFailure)
{
    // Having nothing to save counts as success and leaves a note in the log.
    ClsEmail none;
    XString dir = XString::fromUtf8(m_target.c_str());
    EXPECT_TRUE(none.SaveAllAttachmentsX(dir));
    EXPECT_TRUE(contains(logOf(none), "No attachments to save."));

    // A directory under the second name cannot be replaced by a file.
    ASSERT_EQ(mkdir(target("b.txt").c_str(), 0755), 0);
    ClsEmail e(withAttachments({"a.txt", "b.txt", "c.txt"}));
    const std::set<std::string> before = treeSet(m_root.path());
    // One failure makes the whole call return false, yet the attachments after it are still saved:
    // c.txt is written although b.txt failed.
    EXPECT_FALSE(e.SaveAllAttachmentsX(dir));
    EXPECT_EQ(added(before, m_root.path()), (std::vector<std::string>{"out/a.txt", "out/c.txt"}));
    const std::string log = logOf(e);
    EXPECT_TRUE(contains(log, "numSaved: 2")) << log;
    EXPECT_TRUE(contains(log, "SaveAllAttachments:\n    SaveAttachedFile:")) << log;
    EXPECT_TRUE(contains(log, "saved: " + target("a.txt"))) << log;
    EXPECT_TRUE(contains(log, "saved: " + target("c.txt"))) << log;
    EXPECT_TRUE(contains(log, "directory")) << log;

    // rmdir works on an empty directory alone, so this also shows that nothing was put inside
    // b.txt.
    ASSERT_EQ(rmdir(target("b.txt").c_str()), 0);
    EXPECT_TRUE(e.SaveAllAttachmentsX(dir));
    // The count takes in files that were replaced: a.txt and c.txt are there from the first run
    // and are written again, which gives 3.
    EXPECT_TRUE(contains(logOf(e), "numSaved: 3"));
}

TEST_F(ClsEmailFiles, DirectoriesAreTrimmedMadeOrReported)
{
    ClsEmail e(withAttachments({"a.txt"}));
    // The blanks at both ends must be trimmed before the path is used. Neither "new" nor "deeper"
    // exists yet, so two levels have to be made.
    XString padded = XString::fromUtf8((" " + m_target + "/new/deeper \t").c_str());
    ASSERT_TRUE(e.SaveAttachedFileX(0, padded)) << logOf(e);
    EXPECT_EQ(readFileBytes(target("new/deeper/a.txt")), kContent);

    writeFileBytes(target("plain"), "a file");
    // A plain file stands where a directory is needed, so "sub" cannot be made below it. The
    // leading blank is there to show that the log gives the directory as the caller passed it,
    // untrimmed.
    const std::string blocked = " " + target("plain") + "/sub";
    XString bad = XString::fromUtf8(blocked.c_str());
    const std::set<std::string> before = treeSet(m_root.path());
    EXPECT_FALSE(e.SaveAttachedFileX(0, bad));
    EXPECT_TRUE(contains(logOf(e), "Directory does not exist\n")) << logOf(e);
    EXPECT_TRUE(contains(logOf(e), "directory: " + blocked)) << logOf(e);

    ClsEmail r;
    r.getEmail2()->setHtmlBody(bytes("<p/>"));
    StringBuffer cid;
    ASSERT_TRUE(r.AddRelatedData("i.gif", bytes("GIF"), cid));
    EXPECT_FALSE(r.SaveRelatedItem(0, bad));
    EXPECT_TRUE(contains(logOf(r), "Directory does not exist")) << logOf(r);
    // The snapshot was taken before both failing saves, so this covers the attachment and the
    // related item together.
    EXPECT_TRUE(added(before, m_root.path()).empty());
}

TEST_F(ClsEmailFiles, AnEmptyDirectoryIsTheCurrentOne)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(m_target.c_str()), 0);
    ClsEmail e(withAttachments({"here.txt"}));
    XString empty;
    // The result is kept and checked after the change back. The current directory belongs to the
    // whole process, and a check that ended the test here would leave later tests running in the
    // wrong place.
    const bool saved = e.SaveAttachedFileX(0, empty);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(saved) << logOf(e);
    EXPECT_EQ(readFileBytes(target("here.txt")), kContent);
}

TEST_F(ClsEmailFiles, IndexErrorsAndTheKeptLog)
{
    ClsEmail e(withAttachments({"a.txt"}));
    XString dir = XString::fromUtf8(m_target.c_str());
    // Indices start at 0, so with one attachment 1 is the first that is out of range.
    EXPECT_FALSE(e.SaveAttachedFileX(1, dir));
    EXPECT_TRUE(contains(logOf(e), "Index out of range: no attachment at index = 1.\n"
                                   "    index: 1\n    num_attachments: 1"))
        << logOf(e);
    // SaveAttachedFile keeps what earlier calls logged.
    EXPECT_TRUE(e.SaveAttachedFileX(0, dir));
    EXPECT_TRUE(contains(logOf(e), "no attachment at index = 1.")) << logOf(e);
    EXPECT_FALSE(e.SaveRelatedItem(0, dir));
    EXPECT_TRUE(contains(logOf(e), "SaveRelatedItem:\n    Index out of range: no related item at "
                                   "index = 0.\n    index: 0\n    num_related_items: 0"))
        << logOf(e);
    EXPECT_FALSE(contains(logOf(e), "attachment at index = 1.")) << "SaveRelatedItem clears it";
}

TEST_F(ClsEmailFiles, RelatedItemsAreNamedByFilenameNameLocationOrIndex)
{
    ClsEmail e;
    e.getEmail2()->setHtmlBody(bytes("<p/>"));
    StringBuffer cid;
    for (const char* n : {"a.gif", "b.gif", "c.gif", "d.gif", "e.gif"})
        ASSERT_TRUE(e.AddRelatedData(n, bytes(kContent), cid));
    Email2& engine = *e.getEmail2();
    engine.getRelatedItem(0)->setContentDisposition("inline", "f|ile.gif");
    // Item 1 keeps its name parameter "b.gif".
    auto unnamed = [&](int i) {
        // Setting the type with every parameter null drops the name parameter that AddRelatedData
        // gave the item. The item is returned so that a Content-Location can be set on it in the
        // same statement.
        Email2* item = engine.getRelatedItem(i);
        item->setContentType("image/gif", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
        return item;
    };
    unnamed(2)->setHeaderField("Content-Location", "http://example.com/img/pic.png");
    unnamed(3);
    unnamed(4)->setHeaderField("Content-Location", "../../../../etc/cron.d/x");

    // Item 0 has both a filename and a name, and the filename wins after cleaning. Items 2 and 4
    // use the last segment of their Content-Location, so "../../../../etc/cron.d/x" gives just
    // "x". Item 3 has none of these and is named by its index.
    const char* expected[] = {"f_ile.gif", "b.gif", "pic.png", "relatedItem3", "x"};
    XString dir = XString::fromUtf8(m_target.c_str());
    for (int i = 0; i < 5; ++i) {
        const std::set<std::string> before = treeSet(m_root.path());
        EXPECT_TRUE(e.SaveRelatedItem(i, dir)) << i << "\n" << logOf(e);
        EXPECT_EQ(added(before, m_root.path()),
                  std::vector<std::string>{std::string("out/") + expected[i]})
            << i;
        EXPECT_EQ(readFileBytes(target(expected[i])), kContent);
        EXPECT_FALSE(contains(logOf(e), "saved:")) << "a saved related item logs nothing";
    }

    // b.gif is still there from the loop, so item 1 must now take a new name, and this time the
    // log reports it.
    e.put_OverwriteExisting(false);
    ASSERT_TRUE(e.SaveRelatedItem(1, dir));
    EXPECT_TRUE(std::regex_search(logOf(e), std::regex("filename: b_[A-Z0-9]{4}\\.gif")))
        << logOf(e);
}
