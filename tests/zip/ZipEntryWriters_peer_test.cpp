// The entry writers against the independent checkers: archives written from file, data and
// mapped entries under every setting pass zipinfo -v, unzip -t, 7zz t and Python's testzip, and
// the peers extract the bytes the entries hold; members of archives made by real tools are copied
// unchanged, rewritten under other methods and encryptions, and decrypted out of WinZip AES and
// traditional archives; members the library cannot decode list, copy unchanged and fail cleanly
// on decode; the legacy archives decode member by member as Info-ZIP's unzip extracts them.

#include "support/TestEnv.h"
#include "support/ZipEntryHarness.h"
#include "support/ZipPeerCheck.h"

#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipWalk.h>

#include <gtest/gtest.h>

#include <map>

using namespace varnock;
using namespace varnock_test;

namespace {

const std::string kUnicodeName = "Gr\xC3\xBC\xC3\x9F"
                                 "e/\xE6\x97\xA5\xE6\x9C\xAC.txt";
const char* kPassword = "s3cret pass";

std::string textOf(int lines)
{
    std::string t;
    for (int i = 0; i < lines; ++i)
        t += "line " + std::to_string(i) + " of some text that compresses well\n";
    return t;
}

std::string randomOf(size_t n, unsigned seed)
{
    std::string r;
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        r.push_back(char(x >> 16));
    }
    return r;
}

std::string content(ClsZipEntry2& e)
{
    DataBuffer out;
    EXPECT_TRUE(e.inflate(out));
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

// How the archive object is set for a write.
struct Setting {
    const char* name;
    int method;
    int level;
    bool passwordProtect;
    int encryption;
    int keyLength;
};

const Setting kSettings[] = {
    {"stored", 0, 6, false, 0, 128},
    {"deflated, level 0", 8, 0, false, 0, 128},
    {"deflated, level 9", 8, 9, false, 0, 128},
    {"traditional", 8, 6, true, 0, 128},
    {"traditional, stored", 0, 6, true, 0, 128},
    {"WinZip AES 128", 8, 6, false, 4, 128},
    {"WinZip AES 192", 8, 6, false, 4, 192},
    {"WinZip AES 256", 8, 6, false, 4, 256},
    {"own AES", 8, 6, false, 1, 128},
    {"own Twofish", 8, 6, false, 2, 256},
    {"own Blowfish", 8, 6, false, 3, 192},
};

void apply(ZipEntryHarness& h, const Setting& s)
{
    h.zip().put_PasswordProtect(s.passwordProtect);
    h.zip().put_Encryption(s.encryption);
    h.zip().put_EncryptKeyLength(s.keyLength);
    XString pw;
    pw.setFromUtf8(s.passwordProtect || s.encryption ? kPassword : "");
    h.zip().SetPassword(pw);
    // Method -1 keeps each entry's method.
    if (s.method < 0) return;
    for (ClsZipEntry2* e : h.entries()) {
        e->setCompressionMethod(s.method);
        e->setCompressionLevel(s.level);
    }
}

PeerArchive peerArchive(const std::string& path, const Setting& s)
{
    PeerArchive a;
    a.path = path;
    a.aes = s.encryption == 4;
    a.ownCipher = s.encryption >= 1 && s.encryption <= 3;
    if (s.passwordProtect || a.aes) a.password = kPassword;
    return a;
}

// Every member of the archive states one "version needed" in its local and central records;
// with newVersion (written anew, not copied) it is the one the format gives: 10 for a directory
// and for a plain stored member of a mapped entry, 20 for the others, WinZip AES included.
void expectOneVersionNeeded(const std::string& path, bool newEntries)
{
    LogNull log;
    OwnedPtrArray<ZipWalkEntry> members;
    StringBuffer comment;
    ZipEndRecord end;
    ASSERT_TRUE(ZipWalk().walkFile(path.c_str(), log, members, comment, end, 437));
    for (int i = 0; i < members.getSize(); ++i) {
        const ZipWalkEntry& w = *members.elementAt(i);
        SCOPED_TRACE(w.name.getString());
        EXPECT_EQ(w.localHeader.versionNeeded, w.centralRecord.versionNeeded);
        if (newEntries) {
            EXPECT_EQ(w.localHeader.versionNeeded, w.isDirectory() ? 10 : 20);
        }
    }
}

class ZipEntryWritersPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* peer : {"zipinfo", "unzip", "7zz", "python3", "zip"})
            ASSERT_TRUE(requirePeer(peer));
        tree = dir.file("tree");
        runCommand("mkdir -p '" + tree + "/dir/sub' '" + tree + "/Gr\xC3\xBC\xC3\x9F" + "e'");
        files = {{"text.txt", textOf(4000)},
                 {"random.bin", randomOf(70000, 7)},
                 {"empty.txt", ""},
                 {"dir/sub/nested.txt", "nested\n"},
                 {kUnicodeName, "unicode name\n"}};
        for (const auto& f : files)
            writeFileBytes(tree + "/" + f.first, f.second);
    }

    // File entries for every file and the directory, and two data entries.
    void addEntries(ZipEntryHarness& h, std::map<std::string, std::string>& expected)
    {
        for (const auto& f : files) {
            h.addFile(f.first, tree + "/" + f.first);
            expected[f.first] = f.second;
        }
        h.addFile("dir", tree + "/dir");
        h.addData("data/memory.txt", textOf(300));
        expected["data/memory.txt"] = textOf(300);
        h.addData("data/empty", "");
        expected["data/empty"] = "";
    }

    TempDir dir;
    std::string tree;
    std::map<std::string, std::string> files;
};

TEST_F(ZipEntryWritersPeer, EntriesWrittenUnderEverySettingPassEveryChecker)
{
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.name);
        const std::string path = dir.file(std::string("w-") + s.name + ".zip");
        std::map<std::string, std::string> expected;
        {
            ZipEntryHarness h;
            addEntries(h, expected);
            apply(h, s);
            std::vector<std::string> failed;
            ASSERT_TRUE(h.writeTo(path, &failed)) << h.logText();
        }
        const PeerArchive a = peerArchive(path, s);
        EXPECT_EQ(checkWithPeers(a), "");
        expectOneVersionNeeded(path, true);
        // Under the own ciphers other tools see the cipher layer; our reader sees the content.
        if (s.encryption == 0 || s.encryption == 4) {
            EXPECT_EQ(peerContents(a), expected);
        }

        ZipEntryHarness back;
        apply(back, s);
        ASSERT_TRUE(back.openFile(path)) << back.logText();
        ASSERT_EQ(back.entries().size(), expected.size() + 1);
        for (const auto& x : expected) {
            SCOPED_TRACE(x.first);
            ClsZipEntry2* e = back.find(x.first);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(content(*e) == x.second) << back.logText();
        }
        ClsZipEntry2* d = back.find("dir/");
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isDirectory());
        // The UTF-8 name that code page 437 cannot hold carries flag bit 11.
        ASSERT_NE(back.find(kUnicodeName), nullptr);
        EXPECT_NE(back.find(kUnicodeName)->getWalkEntry()->localHeader.flags & zipformat::kFlagUtf8,
                  0);
    }
}

// Archives made by real tools, rewritten through mapped entries.
TEST_F(ZipEntryWritersPeer, MembersOfRealArchivesAreCopiedAndRewritten)
{
    struct Source {
        const char* name;
        std::string command;
        std::string password;
        bool aes;
    };
    // OUT stands for the archive's path.
    const Source sources[] = {
        {"zip", "zip -q -r -X OUT .", "", false},
        {"zip from a pipe", "zip -q -r - . | cat > OUT", "", false},
        {"zip -P", "zip -q -r -X -P '" + std::string(kPassword) + "' OUT .", kPassword, false},
        {"7zz ZipCrypto", "7zz a -tzip -mem=ZipCrypto '-p" + std::string(kPassword) + "' OUT .",
         kPassword, false},
        {"7zz AES256", "7zz a -tzip -mem=AES256 '-p" + std::string(kPassword) + "' OUT .",
         kPassword, true},
        {"7zz AES128 stored inside",
         "7zz a -tzip -mm=Copy -mem=AES128 '-p" + std::string(kPassword) + "' OUT .", kPassword,
         true},
        {"python stored",
         "python3 -c \"import zipfile,os\nwith zipfile.ZipFile('OUT','w') as z:\n for r,d,f in "
         "os.walk('.'):\n  for n in f: z.write(os.path.join(r,n))\"",
         "", false},
    };
    const Setting outputs[] = {
        {"unchanged", -1, 6, false, 0, 128},  {"stored", 0, 6, false, 0, 128},
        {"deflated 9", 8, 9, false, 0, 128},  {"traditional", -1, 6, true, 0, 128},
        {"WinZip AES", -1, 6, false, 4, 256}, {"plain", -1, 6, false, 0, 128},
    };
    int sourceIndex = 0;
    for (const Source& src : sources) {
        SCOPED_TRACE(src.name);
        const std::string path = dir.file("src-" + std::to_string(sourceIndex++) + ".zip");
        std::string command = src.command;
        command.replace(command.find("OUT"), 3, path);
        ASSERT_EQ(runCommand("cd '" + tree + "' && (" + command + ") >/dev/null 2>&1"), 0);
        {
            // Every member decodes through the entry model to the file it was made from.
            ZipEntryHarness h;
            XString pw;
            pw.setFromUtf8(src.password.c_str());
            h.zip().SetPassword(pw);
            ASSERT_TRUE(h.openFile(path)) << h.logText();
            for (const auto& f : files) {
                SCOPED_TRACE(f.first);
                ClsZipEntry2* e = h.find(f.first);
                if (e == nullptr) e = h.find("./" + f.first);
                ASSERT_NE(e, nullptr);
                EXPECT_TRUE(content(*e) == f.second) << h.logText();
                if (std::string(src.name) == "7zz AES128 stored inside") {
                    EXPECT_EQ(e->getWalkEntry()->getMethod(), 0);
                }
            }
        }
        for (Setting s : outputs) {
            SCOPED_TRACE(s.name);
            const std::string out = path + "-" + s.name + ".zip";
            // Unchanged, an encrypted source stays encrypted as it was.
            if (std::string(s.name) == "unchanged" && !src.password.empty()) {
                s.passwordProtect = !src.aes;
                s.encryption = src.aes ? 4 : 0;
                s.keyLength = 256;
            }
            ZipEntryHarness h;
            XString pw;
            pw.setFromUtf8(src.password.c_str());
            h.zip().SetPassword(pw);
            ASSERT_TRUE(h.openFile(path)) << h.logText();
            apply(h, s);
            ASSERT_TRUE(h.writeTo(out)) << h.logText();
            const PeerArchive a = peerArchive(out, s);
            EXPECT_EQ(checkWithPeers(a), "");
            expectOneVersionNeeded(out, false);
            std::map<std::string, std::string> got = peerContents(a);
            for (const auto& f : files) {
                SCOPED_TRACE(f.first);
                auto it = got.find(f.first);
                if (it == got.end()) it = got.find("./" + f.first);
                ASSERT_NE(it, got.end());
                EXPECT_TRUE(it->second == f.second);
            }
        }
    }
}

// Members above the streaming threshold: decoded with their compressed bytes streamed out of the
// archive, rewritten under each road (streamed through the pipeline, decoded to a temporary file
// first), with no temporary file left behind.
TEST_F(ZipEntryWritersPeer, LargeMembersStreamAndLeaveNoTemporaryFile)
{
    const std::string big = tree + "/big.bin";
    writeFileBytes(big, randomOf(4200000, 99));
    const std::map<std::string, std::string> expected = {{"big.bin", readFileBytes(big)}};
    const std::string plain = dir.file("big-plain.zip");
    const std::string aes = dir.file("big-aes.zip");
    ASSERT_EQ(runCommand("cd '" + tree + "' && zip -q " + plain + " big.bin"), 0);
    ASSERT_EQ(runCommand("cd '" + tree + "' && 7zz a -tzip -mem=AES256 '-p" +
                         std::string(kPassword) + "' " + aes + " big.bin >/dev/null"),
              0);
    TempDir temps;
    const Setting outputs[] = {
        {"unchanged", -1, 6, false, 0, 128},
        {"stored", 0, 6, false, 0, 128},
        {"traditional", -1, 6, true, 0, 128},
        {"WinZip AES", -1, 6, false, 4, 128},
    };
    for (const std::string& source : {plain, aes}) {
        SCOPED_TRACE(source);
        for (const Setting& s : outputs) {
            SCOPED_TRACE(s.name);
            ZipEntryHarness h;
            XString pw;
            pw.setFromUtf8(source == aes ? kPassword : "");
            h.zip().SetPassword(pw);
            XString tempDir;
            tempDir.setFromUtf8(temps.path().c_str());
            h.zip().put_TempDir(tempDir);
            ASSERT_TRUE(h.openFile(source)) << h.logText();
            ASSERT_GT(h.find("big.bin")->getCompressedLength(), ClsZipEntry2::kStreamThreshold);
            for (const auto& x : expected)
                EXPECT_TRUE(content(*h.find(x.first)) == x.second) << h.logText();
            apply(h, s);
            const std::string out = dir.file("big-out.zip");
            ASSERT_TRUE(h.writeTo(out)) << h.logText();
            const PeerArchive a = peerArchive(out, s);
            EXPECT_EQ(checkWithPeers(a), "");
            // The checkers compare the content with its CRC; WinZip AES states none, so 7-Zip's
            // extraction is compared.
            if (a.aes) {
                EXPECT_EQ(peerContents(a), expected);
            }
            std::string left;
            runCommand("ls -A '" + temps.path() + "'", &left);
            EXPECT_EQ(left, "");
        }
    }
}

TEST_F(ZipEntryWritersPeer, AnUnchangedMemberIsCopiedByteForByte)
{
    const std::string path = dir.file("plain.zip");
    ASSERT_EQ(runCommand("cd '" + tree + "' && zip -q -r -X " + path + " . >/dev/null"), 0);
    ZipEntryHarness h;
    ASSERT_TRUE(h.openFile(path));
    std::map<std::string, std::string> stored;
    for (ClsZipEntry2* e : h.entries()) {
        DataBuffer raw;
        ASSERT_TRUE(e->copy(raw));
        StringBuffer n;
        e->getFileNameUtf8(n);
        stored[n.getString()] =
            std::string(reinterpret_cast<const char*>(raw.getData2()), raw.getSize());
    }
    const std::string out = dir.file("copy.zip");
    ASSERT_TRUE(h.writeTo(out)) << h.logText();
    EXPECT_EQ(checkWithPeers({out, "", false}), "");
    ZipEntryHarness back;
    ASSERT_TRUE(back.openFile(out));
    for (ClsZipEntry2* e : back.entries()) {
        StringBuffer n;
        e->getFileNameUtf8(n);
        SCOPED_TRACE(n.getString());
        DataBuffer raw;
        ASSERT_TRUE(e->copy(raw));
        EXPECT_TRUE(stored[n.getString()] ==
                    std::string(reinterpret_cast<const char*>(raw.getData2()), raw.getSize()));
        EXPECT_EQ(e->getWalkEntry()->getCrc32(), h.find(n.getString())->getWalkEntry()->getCrc32());
    }
}

TEST_F(ZipEntryWritersPeer, MethodsWithoutADecoderListCopyAndFailCleanlyOnDecode)
{
    struct Made {
        const char* name;
        std::string command;
        u16 method;
    };
    const Made made[] = {
        {"bzip2", "zip -q -Z bzip2 ", 12},
        {"LZMA", "7zz a -tzip -mm=LZMA ", 14},
        {"Deflate64", "7zz a -tzip -mm=Deflate64 ", 9},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        const std::string path = dir.file(std::string(m.name) + ".zip");
        ASSERT_EQ(runCommand("cd '" + tree + "' && " + m.command + path +
                             " text.txt random.bin >/dev/null 2>&1"),
                  0);
        ZipEntryHarness h;
        ASSERT_TRUE(h.openFile(path)) << h.logText();
        ClsZipEntry2* text = h.find("text.txt");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getUncompressedLength(), files["text.txt"].size());
        EXPECT_EQ(text->getCompressionMethod(), m.method);
        DataBuffer out;
        EXPECT_FALSE(text->inflate(out));
        const std::string refused = "Compression method " + std::to_string(m.method) + " (" +
                                    zipformat::methodName(m.method) + ") is not supported";
        EXPECT_NE(h.logText().find(refused), std::string::npos) << h.logText();
        EXPECT_EQ(out.getSize(), 0u);

        // Unchanged, the member is copied as it is stored and stays valid.
        const std::string copy = path + "-copy.zip";
        ASSERT_TRUE(h.writeTo(copy)) << h.logText();
        EXPECT_EQ(runCommand("7zz t '" + copy + "' >/dev/null 2>&1"), 0);
        // Recompressed, it cannot be: that entry fails with the method named, the rest of the
        // archive is written and valid.
        text->setCompressionMethod(0);
        h.addData("added.txt", "added\n");
        const std::string rewritten = path + "-rewritten.zip";
        std::vector<std::string> failed;
        EXPECT_FALSE(h.writeTo(rewritten, &failed));
        EXPECT_EQ(failed, std::vector<std::string>{"text.txt"});
        EXPECT_NE(h.logText().find(refused), std::string::npos) << h.logText();
        EXPECT_EQ(runCommand("7zz t '" + rewritten + "' >/dev/null 2>&1"), 0);
        std::string listing;
        runCommand("zipinfo -1 '" + rewritten + "'", &listing);
        EXPECT_EQ(listing.find("text.txt"), std::string::npos) << listing;
        EXPECT_NE(listing.find("added.txt"), std::string::npos) << listing;
    }
}

TEST_F(ZipEntryWritersPeer, LegacyArchivesDecodeMemberByMemberAsUnzipExtractsThem)
{
    int members = 0;
    for (const char* name :
         {"implode.zip", "shrink.zip", "legacy-variants.zip", "implode-before-start.zip"}) {
        SCOPED_TRACE(name);
        const std::string path = dataPath(std::string("zip/") + name);
        ZipEntryHarness h;
        ASSERT_TRUE(h.openFile(path)) << h.logText();
        for (ClsZipEntry2* e : h.entries()) {
            if (e->isDirectory()) continue;
            StringBuffer n;
            e->getFileNameUtf8(n);
            SCOPED_TRACE(n.getString());
            std::string expected;
            ASSERT_EQ(runCommand("unzip -p '" + path + "' '" + std::string(n.getString()) + "'",
                                 &expected),
                      0);
            EXPECT_TRUE(content(*e) == expected) << h.logText();
            ++members;
        }
        // Rewritten through the entries, the members come out deflated and valid.
        const std::string out = dir.file(std::string("re-") + name);
        for (ClsZipEntry2* e : h.entries())
            e->setCompressionMethod(8);
        ASSERT_TRUE(h.writeTo(out)) << h.logText();
        EXPECT_EQ(checkWithPeers({out, "", false}), "");
    }
    EXPECT_GE(members, 19);
    // The imploded match that reaches before the first byte reads zeros.
    ZipEntryHarness h;
    ASSERT_TRUE(h.openFile(dataPath("zip/implode-before-start.zip")));
    EXPECT_EQ(content(h.entry(0)), std::string("A\0\0", 3));
}

} // namespace
