// The Zip reader over archives that real tools make of one tree: Info-ZIP zip (to a file, and
// from and to pipes, with and without Zip64 headers), 7-Zip (UTF-8 names with bit 11), Python's
// zipfile (stored, deflated, and streamed to a pipe with data descriptors), bsdtar, archives
// behind a prefix, methods the library does not decode, and the legacy fixtures. Every member is
// compared with what Python's zipfile reads from the central directory, and every stored or
// deflated member decodes to the file it was made from.

#include "support/HexText.h"
#include "support/TestEnv.h"
#include "support/ZipListing.h"

#include <varnock/zip/ZipFormat.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace varnock;
using namespace varnock_test;

namespace {

// Lists a Zip archive as Python reads it, one member a line: the name in hex (decoded by the
// library's rule: bit 11 or a Unix host with valid UTF-8 names means UTF-8, else code page 437),
// flags, method, CRC, sizes, date and time, external attributes.
const char* kLister = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        name = i.filename
        if not i.flag_bits & 0x800:
            raw = i.orig_filename.encode('cp437')
            if i.create_system == 3:
                try:
                    name = raw.decode('utf-8')
                except UnicodeDecodeError:
                    pass
        y, mo, d, h, mi, s = i.date_time
        print(name.encode('utf-8').hex() or '-', i.flag_bits, i.compress_type, i.CRC,
              i.compress_size, i.file_size, y, mo, d, h, mi, s, i.external_attr)
)PY";

// Writes archives of the tree with Python's zipfile: stored, deflated, and deflated into a pipe
// (not seekable, so every member gets a data descriptor).
const char* kPythonWriter = R"PY(
import os, sys, zipfile
tree, out = sys.argv[1], sys.argv[2]
files = []
for root, dirs, names in os.walk(tree):
    dirs.sort()
    for n in sorted(dirs + names):
        files.append(os.path.join(root, n))
def write(z):
    for f in files:
        z.write(f, os.path.relpath(f, tree))
for name, method in (('py-stored.zip', zipfile.ZIP_STORED), ('py-deflated.zip', zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(os.path.join(out, name), 'w', method) as z:
        write(z)
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(os.path.join(out, 'py-stream.zip'), 'wb') as raw:
    with zipfile.ZipFile(Pipe(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        write(z)
)PY";

struct Expected {
    std::string name;
    unsigned flags = 0, method = 0;
    unsigned long crc = 0, compressed = 0, size = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    unsigned long external = 0;
};

class ZipWalkPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        const std::string tree = s_dir->file("tree");
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += "line " + std::to_string(i) + " of the text file\n";
        std::string random;
        unsigned x = 12345;
        for (int i = 0; i < 200000; ++i) {
            x = x * 1103515245u + 12345u;
            random.push_back(char(x >> 16));
        }
        runCommand("mkdir -p '" + tree + "/sub/deeper' '" + tree +
                   "/Gr\xC3\xBC\xC3\x9F"
                   "e'");
        writeFileBytes(tree + "/text.txt", text);
        writeFileBytes(tree + "/random.bin", random);
        writeFileBytes(tree + "/empty", "");
        writeFileBytes(tree + "/sub/deeper/nested.txt", "nested\n");
        writeFileBytes(tree + "/Gr\xC3\xBC\xC3\x9F"
                              "e/\xE6\x97\xA5\xE6\x9C\xAC.txt",
                       "unicode\n");
        writeFileBytes(tree + "/run.sh", "#!/bin/sh\necho hi\n");
        runCommand("chmod 755 '" + tree + "/run.sh'");
        writeFileBytes(s_dir->file("list.py"), kLister);
        writeFileBytes(s_dir->file("write.py"), kPythonWriter);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        for (const char* peer : {"python3", "zip", "7zz", "bsdtar"})
            ASSERT_TRUE(requirePeer(peer));
    }

    static std::string tree() { return s_dir->file("tree"); }
    static std::string archive(const std::string& name) { return s_dir->file(name); }
    // Runs a shell command inside the tree.
    static void make(const std::string& command)
    {
        ASSERT_EQ(runCommand("(cd '" + tree() + "' && " + command + ") >/dev/null 2>&1"), 0)
            << command;
    }

    static std::vector<Expected> pythonListing(const std::string& path)
    {
        std::string out;
        EXPECT_EQ(runCommand("python3 " + s_dir->file("list.py") + " '" + path + "'", &out), 0);
        std::vector<Expected> list;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            Expected e;
            std::string hex;
            f >> hex >> e.flags >> e.method >> e.crc >> e.compressed >> e.size >> e.year >>
                e.month >> e.day >> e.hour >> e.minute >> e.second >> e.external;
            e.name = hex == "-" ? "" : bytesFromHex(hex);
            list.push_back(e);
        }
        return list;
    }

    // Every member agrees with Python's listing, and every stored or deflated file member decodes
    // to the tree's file of its name (with the given prefix in front of the tree's names).
    static void checkAgainstPython(const std::string& path, const std::string& namePrefix = "")
    {
        SCOPED_TRACE(path);
        const std::vector<Expected> expected = pythonListing(path);
        ASSERT_FALSE(expected.empty());
        for (bool fileMode : {true, false}) {
            auto l = fileMode ? listZipFile(path) : listZipBytes(readFileBytes(path));
            ASSERT_TRUE(l->ok) << l->log.all();
            ASSERT_EQ(size_t(l->size()), expected.size());
            for (int i = 0; i < l->size(); ++i) {
                const ZipWalkEntry& e = l->at(i);
                const Expected& x = expected[size_t(i)];
                SCOPED_TRACE(x.name);
                EXPECT_EQ(std::string(e.name.getString()), x.name);
                EXPECT_EQ(e.getCrc32(), x.crc);
                EXPECT_EQ(e.getCompressedSize(), x.compressed);
                EXPECT_EQ(e.getUncompressedSize(), x.size);
                EXPECT_EQ(e.centralRecord.flags, x.flags);
                EXPECT_EQ(e.getMethod(), x.method);
                EXPECT_EQ(e.centralRecord.externalAttributes, x.external);
                EXPECT_EQ(e.isDirectory(), x.name.back() == '/' || (x.external & 0x10) != 0);
                if ((x.external >> 16) != 0) {
                    EXPECT_EQ(e.getUnixMode(), x.external >> 16);
                }
                SYSTEMTIME st{};
                ASSERT_TRUE(e.getLocalTime(&st));
                EXPECT_EQ(st.wYear, x.year);
                EXPECT_EQ(st.wMonth, x.month);
                EXPECT_EQ(st.wDay, x.day);
                EXPECT_EQ(st.wHour, x.hour);
                EXPECT_EQ(st.wMinute, x.minute);
                EXPECT_EQ(st.wSecond, x.second);
                if (e.isDirectory() || !fileMode) continue;
                const DecodedMember d = decodeMember(*l, e);
                if (!zipformat::isDecodableMethod(x.method)) {
                    EXPECT_FALSE(d.ok);
                    const std::string refused = "E:Compression method " + std::to_string(x.method) +
                                                " (" + zipformat::methodName(u16(x.method)) +
                                                ") is not supported";
                    EXPECT_NE(d.why.find(refused), std::string::npos) << d.why;
                    continue;
                }
                // Shrunk and imploded members are the legacy decoders' own tests.
                if (x.method != 0 && x.method != 8) continue;
                ASSERT_TRUE(d.ok) << d.why;
                std::string relative = x.name.substr(namePrefix.size());
                if (relative == "-") continue; // read from a pipe: no file of that name
                EXPECT_TRUE(d.plain == readFileBytes(tree() + "/" + relative));
            }
        }
    }

    static TempDir* s_dir;
};

TempDir* ZipWalkPeer::s_dir = nullptr;

TEST_F(ZipWalkPeer, InfoZipToAFileAndThroughPipes)
{
    make("zip -q -r -X " + archive("info.zip") + " .");
    checkAgainstPython(archive("info.zip"));
    // A whole tree written to a pipe: every member has a data descriptor.
    make("zip -q -r - . | cat > " + archive("info-stream.zip"));
    checkAgainstPython(archive("info-stream.zip"));
    // One member read from a pipe and written to one: Zip64 local headers and descriptors in
    // front of plain central records, and without them.
    make("cat text.txt | zip -q - - | cat > " + archive("info-pipe.zip"));
    make("cat text.txt | zip -q -fz- - - | cat > " + archive("info-pipe-fz.zip"));
    make("cat text.txt | zip -q " + archive("info-pipe-file.zip") + " -");
    for (const char* name : {"info-pipe.zip", "info-pipe-fz.zip", "info-pipe-file.zip"}) {
        checkAgainstPython(archive(name));
        auto l = listZipFile(archive(name));
        ASSERT_TRUE(l->ok) << l->log.all();
        const DecodedMember d = decodeMember(*l, l->at(0));
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_TRUE(d.plain == readFileBytes(tree() + "/text.txt"));
    }
}

TEST_F(ZipWalkPeer, SevenZipPythonAndBsdtar)
{
    make("7zz a -tzip " + archive("7z.zip") + " .");
    checkAgainstPython(archive("7z.zip"));
    auto l = listZipFile(archive("7z.zip"));
    ASSERT_TRUE(l->ok);
    const ZipWalkEntry* unicode = l->find("Gr\xC3\xBC\xC3\x9F"
                                          "e/\xE6\x97\xA5\xE6\x9C\xAC.txt");
    ASSERT_NE(unicode, nullptr);
    EXPECT_NE(unicode->centralRecord.flags & 0x0800, 0) << "7-Zip marks UTF-8 names";

    make("python3 " + s_dir->file("write.py") + " . " + s_dir->path());
    for (const char* name : {"py-stored.zip", "py-deflated.zip", "py-stream.zip"})
        checkAgainstPython(archive(name));
    auto stream = listZipFile(archive("py-stream.zip"));
    ASSERT_TRUE(stream->ok);
    ASSERT_NE(stream->find("text.txt"), nullptr);
    EXPECT_TRUE(stream->find("text.txt")->dataDescriptor != nullptr);

    make("bsdtar --format zip -cf " + archive("bsdtar.zip") + " .");
    checkAgainstPython(archive("bsdtar.zip"), "./");
}

TEST_F(ZipWalkPeer, ArchivesBehindAPrefixAppendedOrAdjusted)
{
    make("zip -q -r -X " + archive("plain.zip") + " .");
    // An odd-length stub in front: offsets still count from the archive's own start.
    make("head -c 4097 random.bin > " + archive("stub") + " && cat " + archive("stub") + " " +
         archive("plain.zip") + " > " + archive("appended.zip"));
    checkAgainstPython(archive("appended.zip"));
    // zip -A moves the offsets to count from the start of the file.
    make("cp " + archive("appended.zip") + " " + archive("adjusted.zip") + " && zip -q -A " +
         archive("adjusted.zip"));
    checkAgainstPython(archive("adjusted.zip"));
    auto l = listZipFile(archive("adjusted.zip"));
    ASSERT_TRUE(l->ok);
    EXPECT_EQ(l->at(0).localHeaderOffset, 4097u);
}

TEST_F(ZipWalkPeer, MethodsWithoutADecoderListAndAreRefusedByName)
{
    make("zip -q -Z bzip2 " + archive("bzip2.zip") + " text.txt random.bin");
    make("7zz a -tzip -mm=LZMA " + archive("lzma.zip") + " text.txt");
    make("7zz a -tzip -mm=Deflate64 " + archive("deflate64.zip") + " text.txt");
    make("7zz a -tzip -mm=PPMd " + archive("ppmd.zip") + " text.txt");
    for (const char* name : {"bzip2.zip", "lzma.zip", "deflate64.zip", "ppmd.zip"})
        checkAgainstPython(archive(name));
}

TEST_F(ZipWalkPeer, LegacyFixturesList)
{
    for (const char* name :
         {"implode.zip", "shrink.zip", "legacy-variants.zip", "implode-before-start.zip"})
        checkAgainstPython(dataPath(std::string("zip/") + name));
}

} // namespace
