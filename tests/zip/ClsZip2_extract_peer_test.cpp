// Extraction of archives that real tools make, one row per (peer, feature): Info-ZIP zip
// (stored, deflated, traditional encryption), 7-Zip (deflated, ZipCrypto, WinZip AES 128/192/
// 256), Python's zipfile (stored, deflated, streamed with data descriptors), bsdtar (deflated
// and stored, with its "./" entries), the library's own ciphers and WinZip AES as the entry
// writers write them, and the shrunk and imploded fixtures as Info-ZIP's unzip extracts them.
// Every file comes out with the bytes it was made from, on disk and through Inflate. File
// times are compared, with TZ pinned, with what zipinfo prints.

#include "support/BufferText.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveOpen.h"
#include "support/ZipEntryHarness.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZipEntry2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Holds a space, so it has to be quoted wherever it goes into a shell command.
const char* kPassword = "pe3r s3cret";
// The literal is split because the next letter, "e", is a hex digit and would be read as part of
// the \x9F escape. The name has non-ASCII UTF-8 in both its directory and its file part.
const std::string kUnicodeName = "Gr\xC3\xBC\xC3\x9F"
                                 "e/\xE6\x97\xA5\xE6\x9C\xAC.txt";

// The files of the tree every archive is made of; big.bin does not compress, so its deflated
// data passes the size above which extraction streams it out of the archive.
std::map<std::string, std::string> treeFiles()
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + " compresses well\n";
    // SetUp writes one result of this function to disk and the tests compare with another, so
    // every call has to give the same bytes. The second argument of randomText is therefore a
    // constant.
    return {
        {"small.txt", text},
        {"empty", ""},
        {"dir/nested/deep.bin", randomText(100000, 7)},
        {"big.bin", randomText(4200000, 11)},
        {kUnicodeName, "unicode name"},
    };
}

std::string shellQuote(const std::string& s)
{
    // Inside single quotes the shell takes everything literally except the quote itself. That one
    // is written by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Pipe offers write and flush but no tell or seek. zipfile therefore treats the output as a stream
// and puts sizes and checksums into data descriptors after the data. Directories are written too,
// so the empty one is in the archive.
const char* kPythonWriter = R"PY(
import os, sys, zipfile
tree, out, kind = sys.argv[1], sys.argv[2], sys.argv[3]
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
method = zipfile.ZIP_STORED if kind == 'stored' else zipfile.ZIP_DEFLATED
raw = open(out, 'wb')
with zipfile.ZipFile(Pipe(raw) if kind == 'stream' else raw, 'w', method) as z:
    for root, dirs, names in os.walk(tree):
        dirs.sort()
        for n in sorted(dirs + names):
            f = os.path.join(root, n)
            z.write(f, os.path.relpath(f, tree))
raw.close()
)PY";

// An aggregate with defaults, so a row states just what differs. encryption and keyLength are read
// only when command is empty.
struct Row {
    const char* title;
    // A shell command run in the tree's directory; OUT is the archive, PW the password. Empty:
    // the library's entry writers make the archive with encryption / keyLength.
    std::string command;
    bool password = false;
    int encryption = 0;
    int keyLength = 128;
    // The archive holds the empty directory.
    bool hasDirectories = true;
};

class ClsZip2ExtractPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so a missing tool is
        // reported here and not as a broken archive.
        for (const char* peer : {"zip", "unzip", "zipinfo", "7zz", "bsdtar", "python3"})
            ASSERT_TRUE(requirePeer(peer));
        tree = work.file("tree");
        for (const auto& f : treeFiles()) {
            // The path always has a "/" after the tree's name, so rfind finds one even for a file
            // at the top. The first mkdir -p also makes the tree itself.
            const std::string path = tree + "/" + f.first;
            ASSERT_EQ(runCommand("mkdir -p " + shellQuote(path.substr(0, path.rfind('/')))), 0);
            writeFileBytes(path, f.second);
        }
        // No file lies in it, so it comes back on extraction only if the archive has an entry for
        // it.
        ASSERT_EQ(runCommand("mkdir -p " + shellQuote(tree + "/dir/emptydir")), 0);
        writeFileBytes(work.file("writer.py"), kPythonWriter);
    }

    // Makes the archive of the row into path.
    void makeArchive(const Row& row, const std::string& path)
    {
        if (!row.command.empty()) {
            std::string cmd = row.command;
            // Each key is searched for again from the start until none is left, in the order OUT,
            // PW, TREE, WRITER. A value must therefore not contain its own key or a later one.
            // Values are quoted on the way in; in "-pPW" the shell joins the option and the quoted
            // password into one word.
            for (auto& [key, value] :
                 std::map<std::string, std::string>{{"OUT", path},
                                                    {"PW", kPassword},
                                                    {"TREE", tree},
                                                    {"WRITER", work.file("writer.py")}})
                for (size_t at; (at = cmd.find(key)) != std::string::npos;)
                    cmd.replace(at, key.size(), shellQuote(value));
            // Running inside the tree makes the tools store relative names. A failed ASSERT leaves
            // this helper, not the test that called it.
            ASSERT_EQ(runCommand("cd " + shellQuote(tree) + " && " + cmd), 0) << cmd;
            return;
        }
        ZipEntryHarness writer;
        // Adds files and no directories, which is why the library's rows set hasDirectories to
        // false.
        for (const auto& f : treeFiles())
            writer.addFile(f.first, tree + "/" + f.first);
        // Cipher, key length and password all have to be set before writeTo, which uses them for
        // the entries.
        writer.zip().put_Encryption(row.encryption);
        writer.zip().put_EncryptKeyLength(row.keyLength);
        XString pw = xstr(kPassword);
        writer.zip().SetPassword(pw);
        ASSERT_TRUE(writer.writeTo(path)) << writer.logText();
    }

    TempDir work;
    std::string tree;
};

} // namespace

TEST_F(ClsZip2ExtractPeer, EveryPeerAndFeatureExtractsToTheSourceBytes)
{
    const Row rows[] = {
        {"zip stored", "zip -qrX -0 OUT ."},
        {"zip deflated -1", "zip -qrX -1 OUT ."},
        {"zip deflated -9", "zip -qrX -9 OUT ."},
        {"zip traditional", "zip -qrX -P PW OUT .", true},
        {"7zz deflated", "7zz a -tzip -bso0 -bsp0 -mx=5 OUT ."},
        {"7zz ZipCrypto", "7zz a -tzip -bso0 -bsp0 -mem=ZipCrypto -pPW OUT .", true},
        {"7zz WinZip AES-128", "7zz a -tzip -bso0 -bsp0 -mem=AES128 -pPW OUT .", true},
        {"7zz WinZip AES-192", "7zz a -tzip -bso0 -bsp0 -mem=AES192 -pPW OUT .", true},
        {"7zz WinZip AES-256", "7zz a -tzip -bso0 -bsp0 -mem=AES256 -pPW OUT .", true},
        {"python stored", "python3 WRITER TREE OUT stored"},
        {"python deflated", "python3 WRITER TREE OUT deflated"},
        {"python streamed", "python3 WRITER TREE OUT stream"},
        {"bsdtar deflated", "bsdtar --format zip -cf OUT ."},
        {"bsdtar stored", "bsdtar --format zip --options zip:compression=store -cf OUT ."},
        {"library WinZip AES-256", "", true, 4, 256, false},
        {"library own AES", "", true, 1, 128, false},
        {"library own Twofish", "", true, 2, 192, false},
        {"library own Blowfish", "", true, 3, 256, false},
    };
    const auto files = treeFiles();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const std::string archive = work.file("row.zip");
        // zip and 7zz add to an archive that already exists. Without this the members of the row
        // before would stay in it.
        unlink(archive.c_str());
        makeArchive(row, archive);
        ZipEntryHarness h;
        if (row.password) {
            XString pw = xstr(kPassword);
            h.zip().SetPassword(pw);
        }
        ASSERT_TRUE(openArchiveFile(h.zip(), archive)) << h.logText();
        TempDir out;
        XString target = xstr(out.path());
        const int count = h.zip().Unzip(target, nullptr);
        // A lower bound, because some tools also store directories and those count as well.
        EXPECT_GE(count, int(files.size())) << h.logText();
        for (const auto& f : files) {
            // Compared inside EXPECT_TRUE so that a mismatch prints the name and not megabytes of
            // content.
            EXPECT_TRUE(readFileBytes(out.path() + "/" + f.first) == f.second) << f.first;
        }
        struct stat st {};
        if (row.hasDirectories) {
            EXPECT_TRUE(stat(out.file("dir/emptydir").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
        // The same content to memory.
        int inflated = 0;
        for (int i = 0; i < h.zip().get_NumEntries(); ++i) {
            ClsZipEntry2* e = h.zip().getEntryAt(i);
            if (e->isDirectory()) continue;
            StringBuffer name;
            e->getFileNameUtf8(name);
            std::string key = name.getString();
            // bsdtar stores "./small.txt" where the map has "small.txt", so the prefix is cut off
            // before the lookup.
            if (key.rfind("./", 0) == 0) key = key.substr(2);
            auto it = files.find(key);
            if (it == files.end()) continue;
            DataBuffer content;
            EXPECT_TRUE(e->inflate(content)) << key << h.logText();
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(content.getData2()),
                                    content.getSize()) == it->second)
                << key;
            ++inflated;
        }
        // The loop passes over names it does not know. This total shows that all five files were
        // found and inflated, so a wrongly decoded name cannot slip through.
        EXPECT_EQ(inflated, int(files.size()));
    }
}

TEST_F(ClsZip2ExtractPeer, ShrunkAndImplodedMembersComeOutAsUnzipExtractsThem)
{
    for (const char* fixture : {"zip/implode.zip", "zip/shrink.zip", "zip/legacy-variants.zip"}) {
        SCOPED_TRACE(fixture);
        const std::string archive = dataPath(fixture);
        ZipEntryHarness h;
        ASSERT_TRUE(openArchiveFile(h.zip(), archive));
        TempDir out;
        XString target = xstr(out.path());
        // Every entry has to come out; a member with an unsupported method would make the count
        // fall short.
        EXPECT_EQ(h.zip().Unzip(target, nullptr), h.zip().get_NumEntries()) << h.logText();
        for (int i = 0; i < h.zip().get_NumEntries(); ++i) {
            StringBuffer name;
            h.zip().getEntryAt(i)->getFileNameUtf8(name);
            std::string expected;
            // unzip -p writes the bare content to standard output, which serves as the expected
            // bytes.
            ASSERT_EQ(
                runCommand("unzip -p " + shellQuote(archive) + " " + shellQuote(name.getString()),
                           &expected),
                0);
            EXPECT_TRUE(readFileBytes(out.path() + "/" + name.getString()) == expected)
                << name.getString();
        }
    }
}

TEST_F(ClsZip2ExtractPeer, FileTimesAreWhatZipinfoShows)
{
    const char* oldTz = getenv("TZ");
    // Copied because setenv may invalidate the string that getenv returned. After that, oldTz only
    // tells whether the variable was set at all.
    const std::string saved = oldTz ? oldTz : "";
    // An offset of half an hour and no daylight saving: a wrong conversion cannot hide.
    setenv("TZ", "IST-5:30", 1);
    // localtime_r need not look at TZ by itself, so the change is made known here.
    tzset();
    // Odd seconds and a time in another season than now.
    struct timeval times[2] = {{1700000001, 0}, {1700000001, 0}};
    ASSERT_EQ(utimes((tree + "/small.txt").c_str(), times), 0);
    const std::string archive = work.file("times.zip");
    // With -X zip leaves out the extra time fields, so just the DOS time remains, which counts in
    // steps of two seconds. The odd second cannot survive, and the expected time is therefore
    // taken from zipinfo and not from the value set above.
    ASSERT_EQ(runCommand("cd " + shellQuote(tree) + " && zip -qrX " + shellQuote(archive) + " ."),
              0);
    std::string listing;
    ASSERT_EQ(runCommand("zipinfo -T " + shellQuote(archive), &listing), 0);

    ZipEntryHarness h;
    ASSERT_TRUE(openArchiveFile(h.zip(), archive));
    TempDir out;
    XString target = xstr(out.path());
    EXPECT_GT(h.zip().Unzip(target, nullptr), 0) << h.logText();
    int compared = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string perms, version, host, size, kind, method, when, name;
        if (!(fields >> perms >> version >> host >> size >> kind >> method >> when)) continue;
        // Accepts eight digits, a dot and six digits: 15 characters with the dot at index 8.
        // Header and summary lines drop out here or at the field check before.
        if (when.size() != 15 || when[8] != '.') continue;
        // Takes the rest of the line, so a name with spaces stays whole; the blanks in front are
        // removed next.
        std::getline(fields, name);
        name.erase(0, name.find_first_not_of(' '));
        if (name.empty() || name.back() == '/') continue;
        struct stat st {};
        ASSERT_EQ(stat((out.path() + "/" + name).c_str(), &st), 0) << name;
        struct tm local {};
        localtime_r(&st.st_mtime, &local);
        char mine[32];
        strftime(mine, sizeof mine, "%Y%m%d.%H%M%S", &local);
        EXPECT_EQ(std::string(mine), when) << name;
        ++compared;
    }
    // Lines that do not parse are skipped silently, so this count makes the test fail if the
    // listing looks different from what is expected.
    EXPECT_EQ(compared, int(treeFiles().size()));
    // A variable that was not set is removed again, since an empty TZ is not the same as none.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
