// No exception leaves a facade. Each call below runs once per allocation it makes, with exactly
// that allocation failing (std::bad_alloc from operator new, null from the nothrow forms), and
// must then return its failure value, or succeed with the right result when the failure fell
// where it could be done without. A facade with a log says why it failed, and at least one of
// the runs must reach the frame's "Out of memory.". After each failure the object must still
// work, and under the sanitizer build nothing may leak.

#include <varnock/crypto/ClsAesInterop.h>
#include <varnock/crypto/ClsCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>
#include <varnock/text/ClsCharset.h>
#include <varnock/text/ClsFileList.h>
#include <varnock/text/ClsFileSys.h>
#include <varnock/text/ClsStringArray.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/ClsXml.h>
#include <varnock/zip/ClsGzip.h>
#include <varnock/zip/ClsZ.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>
#include <varnock/zip/ZipSystem.h>

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include "support/ZipEntryHarness.h"
#include "support/ZipTestWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

// ---- The failing allocator: when armed with n, the allocation n (0 = the next one) fails.

namespace {

// Allocations to let through before one fails; negative means disarmed. It belongs to the whole
// program, because the operators below serve the whole test binary.
long g_failCountdown = -1;
// Set once the armed failure has really happened. It tells a run that met its failure from one
// that finished before reaching it.
bool g_failed = false;

// Fails once per arming. Armed with 2, the counter goes 2, 1, 0: two allocations pass, the third
// fails and the counter drops to -1. From then on allocations succeed, so the code under test has
// memory to handle and log the error.
bool failThisAllocation()
{
    if (g_failCountdown < 0) return false;
    if (g_failCountdown-- > 0) return false;
    g_failed = true;
    return true;
}

void* allocate(std::size_t n)
{
    // A request for 0 bytes becomes 1 because malloc(0) may return null, which would look like a
    // failure that was never armed.
    return failThisAllocation() ? nullptr : std::malloc(n ? n : 1);
}

void* allocateOrThrow(std::size_t n)
{
    void* p = allocate(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

// Replacing these operators redirects the whole binary, library code included, through the
// counter. The throwing forms report failure by std::bad_alloc and the nothrow forms by null, so
// both styles of handling in the facades are exercised. Memory taken directly with malloc is not
// counted.
void* operator new(std::size_t n)
{
    return allocateOrThrow(n);
}
void* operator new[](std::size_t n)
{
    return allocateOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n);
}
// Since memory now comes from malloc, each delete form has to end in free. The sized forms are
// ones the compiler may choose by itself, and the nothrow forms run when a constructor throws
// inside a nothrow new.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

using namespace varnock;
using namespace varnock_test;

namespace {

// What one run of a call gave: whether it reported success and, with it, whether its result was
// right; and whether its log (if it has one) holds an error and the frame's out-of-memory line.
struct Outcome {
    bool succeeded = false;
    bool correct = false;
    // Starts as true so that a check on something without a log passes the rule that a failure
    // needs a reason. judgeLog overwrites it for facades that have one.
    bool loggedError = true;
    bool outOfMemory = false;
};

// Runs call with each of its allocations failing in turn, then once with none failing. Only the
// call runs under the failing allocator: setup before it and check after it, which judges what
// the call left. Returns how many runs ended on the out-of-memory line.
int runWithEachAllocationFailing(const std::function<void()>& setup,
                                 const std::function<bool()>& call,
                                 const std::function<Outcome(bool)>& check)
{
    int outOfMemory = 0;
    for (long n = 0;; ++n) {
        setup();
        // Reset after setup and just before arming, so that only a failure inside the call counts.
        g_failed = false;
        g_failCountdown = n;
        bool result = false;
        // If an exception does escape, result keeps its false, the test is marked as failed and
        // the loop carries on with the next allocation.
        EXPECT_NO_THROW(result = call()) << "allocation " << n;
        // Disarming has to come before the check. A call that made exactly n allocations leaves
        // the counter at 0, and the next allocation, now in the check or in gtest, would fail
        // instead.
        g_failCountdown = -1;
        const Outcome got = check(result);
        // The armed failure was not reached, so this was a plain run. It has to succeed with the
        // right result; without this rule a call that always fails would pass the test.
        if (!g_failed) {
            EXPECT_TRUE(got.succeeded && got.correct) << "with no allocation failing";
            return outOfMemory;
        }
        // Success in spite of a failed allocation is accepted, for instance when the code had
        // another way to go on, but then the result must be complete. A failure has to have left
        // an error in the log.
        if (got.succeeded) {
            EXPECT_TRUE(got.correct) << "allocation " << n << " failed, yet success was reported";
        } else {
            EXPECT_TRUE(got.loggedError) << "allocation " << n << ": failure without a reason";
        }
        if (got.outOfMemory) ++outOfMemory;
        // A guard against a call that allocates more on each run, for which n would never catch
        // up.
        if (n > 100000) {
            ADD_FAILURE() << "the call never finishes its allocations";
            return outOfMemory;
        }
    }
}

// The log of a facade after a call, read without the failing allocator.
Outcome judgeLog(ClsBase& facade, bool succeeded, bool correct)
{
    XString xml;
    facade.get_LastErrorXml(xml);
    const std::string log = xml.getUtf8();
    Outcome o;
    o.succeeded = succeeded;
    o.correct = correct;
    o.loggedError = log.find("<error>") != std::string::npos;
    o.outOfMemory = log.find("Out of memory.") != std::string::npos;
    return o;
}

// 300 lines that repeat every 17, 7320 bytes in all: long enough to give the codecs real work and
// regular enough to compress well. The text is the same on each call, so outputs can be compared
// byte for byte.
std::string sampleText()
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i % 17) + " of a sample text\n";
    return text;
}

// For calls whose earlier runs leave nothing behind that could disturb the next one.
const auto kNoSetup = [] {};

// The expected bytes come from a separate object that runs without failures. The object under test
// is kept across the runs, so each new run also shows that it still works after the failure before
// it.
TEST(FacadeNoThrow, UnixCompressFailsCleanlyWhereverMemoryRunsOut)
{
    TempDir dir;
    const std::string text = sampleText();
    const std::string plainPath = dir.file("plain.txt"), packedPath = dir.file("plain.txt.Z");
    writeFileBytes(plainPath, text);
    DataBuffer plainRef = bufferOf(text), packedRef;
    ClsZ reference;
    ASSERT_TRUE(reference.CompressMemory(plainRef, packedRef));
    const std::string packed = bytesOf(packedRef);

    ClsZ z;
    DataBuffer in = bufferOf(text), packedIn = bufferOf(packed), out;
    const auto clearOut = [&] { out.clear(); };
    runWithEachAllocationFailing(
        clearOut, [&] { return z.CompressMemory(in, out); },
        [&](bool ok) { return judgeLog(z, ok, bytesOf(out) == packed); });
    runWithEachAllocationFailing(
        clearOut, [&] { return z.UncompressMemory(packedIn, out); },
        [&](bool ok) { return judgeLog(z, ok, bytesOf(out) == text); });

    // The file members open their files through objects of their own, whose allocation the frame
    // turns into "Out of memory.".
    XString inPath = xstr(plainPath), outPath = xstr(packedPath);
    // The last of these runs has no failure and leaves a complete packed file, which the
    // uncompress runs below read. The two blocks therefore have to stay in this order.
    const int compressOom = runWithEachAllocationFailing(
        kNoSetup, [&] { return z.CompressFile(inPath, outPath); },
        [&](bool ok) { return judgeLog(z, ok, readFileBytes(packedPath) == packed); });
    EXPECT_GT(compressOom, 0);
    const int uncompressOom = runWithEachAllocationFailing(
        clearOut, [&] { return z.UncompressFileToMem(outPath, out); },
        [&](bool ok) { return judgeLog(z, ok, bytesOf(out) == text); });
    EXPECT_GT(uncompressOom, 0);
}

// Both objects get the same file name before compressing, so whatever it adds to the packed bytes
// is the same in the reference and in the result.
TEST(FacadeNoThrow, GzipFailsCleanlyWhereverMemoryRunsOut)
{
    TempDir dir;
    const std::string text = sampleText();
    DataBuffer plainRef = bufferOf(text), packedRef;
    ClsGzip reference;
    XString name = xstr("name.txt");
    reference.put_Filename(name);
    ASSERT_TRUE(reference.CompressMemory(plainRef, packedRef));
    const std::string packed = bytesOf(packedRef);

    ClsGzip gz;
    gz.put_Filename(name);
    DataBuffer in = bufferOf(text), packedIn = bufferOf(packed), out;
    // A failed call leaves its memory output empty, whatever it had written before.
    const auto fillOut = [&] { out = bufferOf("what the buffer held"); };
    const int compressOom = runWithEachAllocationFailing(
        fillOut, [&] { return gz.CompressMemory(in, out); },
        [&](bool ok) {
            EXPECT_TRUE(ok || out.getSize() == 0) << bytesOf(out).substr(0, 40);
            return judgeLog(gz, ok, bytesOf(out) == packed);
        });
    EXPECT_GT(compressOom, 0);
    const int uncompressOom = runWithEachAllocationFailing(
        fillOut, [&] { return gz.UncompressMemory(packedIn, out); },
        [&](bool ok) {
            EXPECT_TRUE(ok || out.getSize() == 0) << bytesOf(out).substr(0, 40);
            return judgeLog(gz, ok, bytesOf(out) == text);
        });
    EXPECT_GT(uncompressOom, 0);
    // The input is written from the reference bytes, so these runs do not depend on a file left by
    // an earlier block.
    writeFileBytes(dir.file("in.gz"), packed);
    XString inPath = xstr(dir.file("in.gz")), outPath = xstr(dir.file("out.txt"));
    runWithEachAllocationFailing(
        kNoSetup, [&] { return gz.UncompressFile(inPath, outPath); },
        [&](bool ok) { return judgeLog(gz, ok, readFileBytes(dir.file("out.txt")) == text); });
}

// A source that throws what it is given on its first read.
template <class Exception> class ThrowingSource : public DataSource {
public:
    explicit ThrowingSource(Exception e) : m_exception(e) {}
    bool readBytes(u8*, u32, u32*) override { throw m_exception; }
    bool endOfStream() const override { return false; }

private:
    Exception m_exception;
};

// Calls the engine functions directly with a source that throws, and checks that what is thrown
// turns into a return of -1 and a line in the log. The expected text differs by engine: for the
// same runtime_error, compress must log the exception's message and uncompress a general internal
// error.
TEST(FacadeNoThrow, UnixCompressEngineMembersLogWhatEscapesTheirSource)
{
    struct Case {
        const char* what;
        std::function<int(DataSource*, Output*, LogBase*)> engine;
        bool outOfMemory;
        const char* expected;
    };
    const Case cases[] = {
        {"compress, no memory", ClsZ::lzwCompress, true, "Out of memory."},
        {"uncompress, no memory", ClsZ::lzwUncompress, true, "Out of memory."},
        {"compress, another fault", ClsZ::lzwCompress, false, "exception: broken source"},
        {"uncompress, another fault", ClsZ::lzwUncompress, false, "Internal error"},
    };
    for (const Case& c : cases) {
        Logger log;
        DataBuffer out;
        OutputDataBuffer sink(out);
        ThrowingSource<std::bad_alloc> noMemory{std::bad_alloc()};
        ThrowingSource<std::runtime_error> broken{std::runtime_error("broken source")};
        // The two sources are unrelated types, so one branch has to be cast to give the
        // conditional a common type.
        DataSource* src = c.outOfMemory ? static_cast<DataSource*>(&noMemory) : &broken;
        int r = 0;
        EXPECT_NO_THROW(r = c.engine(src, &sink, &log)) << c.what;
        EXPECT_EQ(r, -1) << c.what;
        StringBuffer text;
        log.getTextLog(text);
        EXPECT_NE(std::string(text.getString()).find(c.expected), std::string::npos)
            << c.what << "\n"
            << text.getString();
    }
}

TEST(FacadeNoThrow, FileSysFailsCleanlyWhereverMemoryRunsOut)
{
    TempDir dir;
    // The e with acute and the euro sign take two and three bytes in UTF-8 but one byte each in
    // windows-1252. The conversion thus changes lengths and still loses nothing, so reading back
    // must give exactly this text.
    const std::string utf8 = "caf\xc3\xa9 \xe2\x82\xac " + sampleText();
    ClsFileSys fs;
    XString path = xstr(dir.file("out.txt")), text = xstr(utf8), charset = xstr("windows-1252");
    const int writeOom = runWithEachAllocationFailing(
        kNoSetup, [&] { return fs.WriteTextFile(path, text, charset); },
        [&](bool ok) {
            XString back;
            // A second object does the reading, so the log of the one under test is still that of
            // the write when judgeLog looks at it.
            ClsFileSys reader;
            const bool same = reader.ReadTextFile(path, charset, back) && back.getUtf8() == utf8;
            return judgeLog(fs, ok, same);
        });
    EXPECT_GT(writeOom, 0);

    XString read;
    // Reads the file that the last write run, the one without a failure, left complete.
    const int readOom = runWithEachAllocationFailing(
        kNoSetup, [&] { return fs.ReadTextFile(path, charset, read); },
        [&](bool ok) { return judgeLog(fs, ok, std::string(read.getUtf8()) == utf8); });
    EXPECT_GT(readOom, 0);
}

// The members that hand out the log have no way to log their own failure. The rule for them is
// that the caller gets the complete text or an empty one, never part of it and never what the
// variable held before.
TEST(FacadeNoThrow, LogReadersGiveTheWholeTextOrNone)
{
    ClsZ z;
    DataBuffer bad = bufferOf("not compressed"), out;
    ASSERT_FALSE(z.UncompressMemory(bad, out));
    XString full;
    z.get_LastErrorText(full);
    const std::string expected = full.getUtf8();
    ASSERT_NE(expected.find("Invalid compressed data"), std::string::npos);

    XString text;
    runWithEachAllocationFailing([&] { text.setFromUtf8("left over"); },
                                 [&] {
                                     z.get_LastErrorText(text);
                                     // The getter returns nothing, so the call counts as a success
                                     // and the text itself is judged in the check.
                                     return true;
                                 },
                                 [&](bool) {
                                     const std::string got = text.getUtf8();
                                     EXPECT_TRUE(got == expected || got.empty()) << got;
                                     Outcome o;
                                     o.succeeded = o.correct = true;
                                     return o;
                                 });
    StringBuffer xml;
    runWithEachAllocationFailing(
        [&] { xml.setString("left over"); },
        [&] {
            z.GetXmlLog(xml);
            // A non-empty result counts as success. If the old text were left in place, it would
            // be taken for a success and then fail the search for the message below, so stale
            // output is caught too.
            return xml.getSize() > 0;
        },
        [&](bool ok) {
            Outcome o;
            o.succeeded = ok;
            o.correct =
                std::string(xml.getString()).find("Invalid compressed data") != std::string::npos;
            return o;
        });
}

TEST(FacadeNoThrow, CharsetFailsCleanlyWhereverMemoryRunsOut)
{
    TempDir dir;
    const std::string utf8 = "caf\xc3\xa9 \xe2\x82\xac " + sampleText();
    const std::string inPath = dir.file("in.txt"), outPath = dir.file("out.txt");
    writeFileBytes(inPath, utf8);
    ClsCharset reference;
    XString to = xstr("windows-1252");
    ASSERT_TRUE(reference.put_ToCharsetX(to));
    DataBuffer in = bufferOf(utf8), expectedBuffer;
    ASSERT_TRUE(reference.ConvertData(in, expectedBuffer));
    const std::string expected = bytesOf(expectedBuffer);

    ClsCharset cs;
    ASSERT_TRUE(cs.put_ToCharsetX(to));
    // Set on the object under test but not on the reference; the converted bytes must match all
    // the same.
    cs.put_SaveLast(true);
    DataBuffer out;
    runWithEachAllocationFailing(
        [&] { out.clear(); }, [&] { return cs.ConvertData(in, out); },
        [&](bool ok) { return judgeLog(cs, ok, bytesOf(out) == expected); });
    XString inX = xstr(inPath), outX = xstr(outPath);
    const int fileOom = runWithEachAllocationFailing(
        kNoSetup, [&] { return cs.ConvertFileX(inX, outX); },
        [&](bool ok) { return judgeLog(cs, ok, readFileBytes(outPath) == expected); });
    EXPECT_GT(fileOom, 0);
    XString text;
    // No source charset is set, and the result is compared with the UTF-8 text itself, so this
    // expects the input to be read as UTF-8.
    runWithEachAllocationFailing(
        kNoSetup, [&] { return cs.ConvertToUnicodeX(in, text); },
        [&](bool ok) { return judgeLog(cs, ok, std::string(text.getUtf8()) == utf8); });
}

TEST(FacadeNoThrow, AesInteropFailsCleanlyWhereverMemoryRunsOut)
{
    const std::string text = sampleText();
    ClsAesInterop reference;
    ASSERT_TRUE(reference.setPassword("interop"));
    DataBuffer plain = bufferOf(text), cipherRef;
    ASSERT_TRUE(reference.encrypt(plain, cipherRef));
    const std::string cipherText = bytesOf(cipherRef);

    ClsAesInterop aes;
    runWithEachAllocationFailing(
        kNoSetup, [&] { return aes.setPassword("interop"); },
        [&](bool ok) { return judgeLog(aes, ok, true); });
    ASSERT_TRUE(aes.setPassword("interop"));
    DataBuffer in = bufferOf(text), cipherIn = bufferOf(cipherText), out;
    const auto clearOut = [&] { out.clear(); };
    runWithEachAllocationFailing(
        clearOut, [&] { return aes.encrypt(in, out); },
        [&](bool ok) {
            return judgeLog(aes, ok, bytesOf(out) == cipherText && bytesOf(in) == text);
        });
    runWithEachAllocationFailing(
        clearOut, [&] { return aes.decrypt(cipherIn, out); },
        [&](bool ok) { return judgeLog(aes, ok, bytesOf(out) == text); });
    runWithEachAllocationFailing(
        clearOut, [&] { return aes.decryptVerified(cipherIn, out); },
        [&](bool ok) { return judgeLog(aes, ok, bytesOf(out) == text); });
}

// One object goes through loading, rendering and editing in turn. Calls that add to it or replace
// its content get a setup that restores a known message, so the result does not depend on where
// the previous run stopped.
TEST(FacadeNoThrow, MimeFailsCleanlyWhereverMemoryRunsOut)
{
    const std::string text = "Subject: s\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                             "--b\r\nContent-Type: text/plain\r\n\r\none\r\n"
                             "--b\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n";
    ClsMime reference;
    XString source = xstr(text), rendered, xml;
    ASSERT_TRUE(reference.LoadMimeX(source));
    ASSERT_TRUE(reference.GetMimeX(rendered));
    ASSERT_TRUE(reference.GetXmlX(xml));
    const std::string expected = rendered.getUtf8();
    // The XML form keeps field names in lower case, so it renders a little differently.
    ClsMime fromXml;
    XString renderedFromXml;
    ASSERT_TRUE(fromXml.LoadXmlX(xml));
    ASSERT_TRUE(fromXml.GetMimeX(renderedFromXml));
    const std::string expectedFromXml = renderedFromXml.getUtf8();

    // The log is judged before the result is checked, since checking runs members that clear
    // it.
    ClsMime m;
    // Takes the result check as a function and not as a value, so that it runs after the log has
    // been read. A plain bool argument would be worked out first and would clear the log.
    const auto judge = [&](bool ok, const std::function<bool()>& right) {
        Outcome o = judgeLog(m, ok, true);
        o.correct = right();
        return o;
    };
    // Gives back a check to be run later by judge. It keeps its own copy of the expected text and
    // refers to the shared message.
    const auto rendersAs = [&](const std::string& text) {
        return [&m, text] {
            XString out;
            return m.GetMimeX(out) && text == out.getUtf8();
        };
    };
    const auto reset = [&] { ASSERT_TRUE(m.NewMultipartMixed()); };
    EXPECT_GT(runWithEachAllocationFailing(
                  reset, [&] { return m.LoadMimeX(source); },
                  [&](bool ok) { return judge(ok, rendersAs(expected)); }),
              0);
    runWithEachAllocationFailing(
        reset, [&] { return m.LoadXmlX(xml); },
        [&](bool ok) { return judge(ok, rendersAs(expectedFromXml)); });
    XString out;
    runWithEachAllocationFailing(
        [&] { ASSERT_TRUE(m.LoadMimeX(source)); }, [&] { return m.GetMimeX(out); },
        [&](bool ok) { return judgeLog(m, ok, expected == out.getUtf8()); });

    std::unique_ptr<ClsMime> view;
    runWithEachAllocationFailing(
        [&] { view.reset(); },
        [&] {
            // The caller owns the part that is returned. The index starts at 0, so 1 is the second
            // part, the application/octet-stream one, which the check confirms.
            view.reset(m.GetPart(1));
            return view != nullptr;
        },
        [&](bool ok) { return judge(ok, [&] { return view && view->IsApplicationData(); }); });
    ClsMime other;
    ASSERT_TRUE(other.LoadMimeX(source));
    runWithEachAllocationFailing(
        [&] { ASSERT_TRUE(m.LoadMimeX(source)); }, [&] { return m.AppendPart(other); },
        [&](bool ok) {
            return judge(ok, [&] { return m.get_NumParts() == 3 && m.IsMultipartMixed(); });
        });
    XString name = xstr("X-Field"), value = xstr("a value");
    runWithEachAllocationFailing(
        kNoSetup, [&] { return m.SetHeaderFieldX(name, value); },
        [&](bool ok) {
            return judge(ok, [&] {
                XString got;
                return m.GetHeaderFieldX(name, got) && std::string(got.getUtf8()) == "a value";
            });
        });
    // The length 8 is given because the data starts with a zero byte, at which a plain C string
    // would end. The literal is split since the b of binary is a hex digit and would otherwise be
    // read as part of the \x01 escape.
    DataBuffer bytes = bufferOf(std::string("\0\x01"
                                            "binary",
                                            8)),
               back;
    runWithEachAllocationFailing(
        kNoSetup, [&] { return m.SetBodyFromBinary(bytes); },
        [&](bool ok) {
            return judge(ok,
                         [&] { return m.GetBodyBinary(back) && bytesOf(back) == bytesOf(bytes); });
        });
}

TEST(FacadeNoThrow, XmlCompressedContentFailsCleanlyWhereverMemoryRunsOut)
{
    const std::string text = sampleText();
    XString password = xstr("xml password");
    ClsXml reference;
    DataBuffer data = bufferOf(text);
    ASSERT_TRUE(reference.SetBinaryContent(data, true, true, password));
    XString stored;
    reference.get_Content(stored);

    // The log is judged before the result is checked, since checking runs members that clear
    // it.
    ClsXml doc;
    const auto judge = [&](bool ok, const std::function<bool()>& right) {
        Outcome o = judgeLog(doc, ok, true);
        o.correct = right();
        return o;
    };
    DataBuffer out;
    // Judged by a round trip: what was stored has to come back as the original text when it is
    // read with the same two flags and the same password.
    runWithEachAllocationFailing(
        kNoSetup, [&] { return doc.SetBinaryContent(data, true, true, password); },
        [&](bool ok) {
            return judge(ok, [&] {
                DataBuffer back;
                return doc.GetBinaryContent(true, true, password, back) && bytesOf(back) == text;
            });
        });
    // Each run gets the content stored by the reference again and an empty output, so nothing
    // decoded in an earlier run can pass for a result.
    runWithEachAllocationFailing(
        [&] {
            doc.put_Content(stored);
            out.clear();
        },
        [&] { return doc.GetBinaryContent(true, true, password, out); },
        [&](bool ok) { return judgeLog(doc, ok, bytesOf(out) == text); });

    XString xml = xstr("<r a=\"1\"><c1>one</c1><c2>two</c2></r>");
    // A successful run has no children left, and unzipping has to bring back both. That check
    // rebuilds the tree, so the setup loads the document afresh instead of relying on its state.
    runWithEachAllocationFailing(
        [&] { ASSERT_TRUE(doc.LoadXml(xml)); }, [&] { return doc.ZipTree(); },
        [&](bool ok) {
            return judge(ok, [&] {
                return doc.get_NumChildren() == 0 && doc.UnzipTree() && doc.get_NumChildren() == 2;
            });
        });
    ASSERT_TRUE(doc.LoadXml(xml));
    ASSERT_TRUE(doc.ZipTree());
    XString zipped;
    doc.get_Content(zipped);
    // Puts the document into its zipped state by hand: no children, and the saved packed text as
    // content. A successful earlier run would otherwise have left the two children that this run
    // is meant to produce.
    runWithEachAllocationFailing(
        [&] {
            doc.RemoveAllChildren();
            doc.put_Content(zipped);
        },
        [&] { return doc.UnzipTree(); },
        [&](bool ok) { return judgeLog(doc, ok, doc.get_NumChildren() == 2); });
    XString plain = xstr(text);
    runWithEachAllocationFailing(
        [&] { doc.put_Content(plain); }, [&] { return doc.EncryptContent(password); },
        [&](bool ok) {
            return judge(ok, [&] {
                XString content;
                // The comma expression fetches the content after the decryption has succeeded and
                // then compares it; if decryption fails, neither is done.
                return doc.DecryptContent(password) &&
                       (doc.get_Content(content), text == content.getUtf8());
            });
        });
}

TEST(FacadeNoThrow, CryptZipMembersFailCleanlyWhereverMemoryRunsOut)
{
    // The same object with the same key makes the reference and the later runs, and the sealed
    // bytes are expected to be identical each time, so they can be compared directly.
    const std::string text = sampleText();
    ClsCrypt crypt;
    crypt.put_SecretKey(bufferOf("0123456789abcdef"));
    DataBuffer in = bufferOf(text), sealedRef;
    ASSERT_TRUE(crypt.ZipAndEncrypt(in, sealedRef));
    const std::string sealed = bytesOf(sealedRef);
    DataBuffer sealedIn = bufferOf(sealed), out;
    const auto clearOut = [&] { out.clear(); };
    const int zipOom = runWithEachAllocationFailing(
        clearOut, [&] { return crypt.ZipAndEncrypt(in, out); },
        [&](bool ok) { return judgeLog(crypt, ok, bytesOf(out) == sealed); });
    EXPECT_GT(zipOom, 0);
    const int unzipOom = runWithEachAllocationFailing(
        clearOut, [&] { return crypt.DecryptAndUnzip(sealedIn, out); },
        [&](bool ok) { return judgeLog(crypt, ok, bytesOf(out) == text); });
    EXPECT_GT(unzipOom, 0);
}

// The array's elements joined by "|", read without the failing allocator.
std::string joined(ClsStringArray& array)
{
    std::string all;
    StringBuffer sb;
    for (int i = 0; i < array.get_Count(); ++i) {
        EXPECT_TRUE(array.GetString(i, sb));
        all += std::string(i ? "|" : "") + sb.getString();
    }
    return all;
}

TEST(FacadeNoThrow, StringArrayKeepsItsElementsWhereverMemoryRunsOut)
{
    TempDir dir;
    const std::string linesPath = dir.file("lines.txt");
    writeFileBytes(linesPath, " one\r\ntwo \r\n\r\none\nthree");

    struct Case {
        const char* what;
        std::function<bool(ClsStringArray&)> call;
        // The elements after a successful call; a failed call leaves "base" and, for calls that
        // add several, what it added before it failed.
        std::string expected;
        bool addsSeveral;
    };
    // The array is unique and trims, and the expected texts show it. In AppendSerialized the last
    // item repeats the first and is dropped, while the empty third one is kept. In LoadFromFile
    // the blank line and the second one disappear, spaces at the ends are cut, and both kinds of
    // line ending work. Append turns a bare line feed into a pair.
    const Case cases[] = {
        {"Append", [](ClsStringArray& a) { return a.Append("new\n text"); }, "base|new\r\n text",
         false},
        {"InsertAt", [](ClsStringArray& a) { return a.InsertAt(0, "front"); }, "front|base", false},
        {"AppendSerialized",
         [](ClsStringArray& a) { return a.AppendSerialized("b25l,dHdv,,b25l"); }, "base|one|two|",
         true},
        {"LoadFromFile", [&](ClsStringArray& a) { return a.LoadFromFile(linesPath.c_str()); },
         "base|one|two|three", true},
        {"Clear", [](ClsStringArray& a) { return a.Clear(); }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ClsStringArray> array;
        // Each run starts with a new array holding just base, so elements kept from a partly
        // finished run cannot make the next one look complete.
        runWithEachAllocationFailing(
            [&] {
                array = std::make_unique<ClsStringArray>();
                array->put_Unique(true);
                array->put_Trim(true);
                array->Append("base");
            },
            [&] { return c.call(*array); },
            [&](bool ok) {
                // Taken before the checks below, which add an element of their own at the end.
                const std::string got = joined(*array);
                Outcome o;
                o.succeeded = ok;
                o.correct = got == c.expected;
                if (!ok) {
                    // For calls that add several, the result must be the beginning of the full
                    // list: base|one is accepted, base|two is not, because an element may not be
                    // skipped. A call that adds one element or clears must leave just base.
                    const bool kept =
                        c.addsSeveral ? c.expected.compare(0, got.size(), got) == 0 : got == "base";
                    EXPECT_TRUE(kept) << got;
                }
                // The count map agrees with the elements: each is found, and Unique refuses
                // each again; and the array still takes new elements.
                for (int i = 0; i < array->get_Count(); ++i) {
                    const std::string s = array->getStringPtr(i);
                    EXPECT_TRUE(array->Contains(s.c_str())) << s;
                    EXPECT_FALSE(array->Append(s.c_str())) << s;
                }
                EXPECT_TRUE(array->Append("after"));
                return o;
            });
    }
}

// The files are created as b, a, c but expected as a, b: the list comes back sorted, each name
// carries the directory of the pattern, and c.dat does not match it.
TEST(FacadeNoThrow, FileListGivesTheWholeListOrNull)
{
    TempDir dir;
    for (const char* name : {"b.txt", "a.txt", "c.dat"})
        writeFileBytes(dir.file(name), name);
    const std::string spec = dir.file("*.txt");
    const std::string expected = dir.file("a.txt") + "|" + dir.file("b.txt");

    ClsFileList files;
    std::unique_ptr<ClsStringArray> found;
    runWithEachAllocationFailing([&] { found.reset(); },
                                 [&] {
                                     found.reset(files.getFiles(spec.c_str()));
                                     return found != nullptr;
                                 },
                                 [&](bool ok) {
                                     Outcome o;
                                     o.succeeded = ok;
                                     // ok guards the dereference, since a failed call gives a null
                                     // list. This class is judged by its result alone, so the
                                     // Outcome keeps its default of a logged error.
                                     o.correct = ok && joined(*found) == expected;
                                     return o;
                                 });
}

// A failed adding call leaves the entry list as it was, wherever it ran out of memory.
TEST(FacadeNoThrow, ZipAddingAddsAllOrNothingWhereverMemoryRunsOut)
{
    TempDir dir;
    // The parent has to exist before the directory inside it, as mkdir makes only one level.
    mkdir(dir.file("tree").c_str(), 0755);
    mkdir(dir.file("tree/sub").c_str(), 0755);
    for (const char* name : {"tree/a.txt", "tree/sub/b.txt"})
        writeFileBytes(dir.file(name), name);
    ZipTestArchive source;
    source.members.push_back(storedMember("m/one.txt", "one"));
    source.members.push_back(deflatedMember("m/two.txt", "two two two"));
    const std::string sourcePath = dir.file("source.zip");
    writeFileBytes(sourcePath, buildZip(source));
    // The member helper is used here just for its deflated bytes, which the calls that take
    // already compressed data need.
    const std::string deflated = deflatedMember("d", sampleText()).stored;

    std::unique_ptr<ZipEntryHarness> h;
    const auto fresh = [&] {
        h.reset();
        h = std::make_unique<ZipEntryHarness>();
        XString from = xstr(dir.path());
        h->zip().put_AppendFromDir(from);
    };
    // Each name is followed by a bar, so no entries give an empty string and the order of the
    // entries is compared too.
    const auto names = [&] {
        std::string all;
        for (int i = 0; i < h->zip().get_NumEntries(); ++i) {
            StringBuffer n;
            h->zip().getEntryAt(i)->getFileNameUtf8(n);
            all += std::string(n.getString()) + "|";
        }
        return all;
    };
    const auto judge = [&](bool ok, const std::string& expected) {
        if (!ok) {
            EXPECT_EQ(names(), "") << "a failed call left entries behind";
        }
        // names() is evaluated before judgeLog reads the log, so it may use only members that
        // leave the log as it is.
        return judgeLog(h->zip(), ok, names() == expected);
    };

    XString pattern = xstr("tree/*");
    int count = 0;
    const int filesOom = runWithEachAllocationFailing(
        fresh, [&] { return h->zip().AppendFiles(pattern, true, nullptr, count); },
        [&](bool ok) { return judge(ok, "tree|tree/a.txt|tree/sub|tree/sub/b.txt|"); });
    EXPECT_GT(filesOom, 0);

    XString path = xstr(sourcePath);
    runWithEachAllocationFailing(
        fresh, [&] { return h->zip().AppendZip(path); },
        [&](bool ok) { return judge(ok, "m/one.txt|m/two.txt|"); });

    XString name = xstr("c.txt");
    runWithEachAllocationFailing(
        fresh,
        [&] {
            return h->zip().AppendCompressed(name, reinterpret_cast<const u8*>(deflated.data()),
                                             u32(deflated.size())) != nullptr;
        },
        [&](bool ok) { return judge(ok, "c.txt|"); });

    ContentCoding coding;
    StringBuffer encoded;
    coding.encodeBase64(deflated.data(), u32(deflated.size()), encoded);
    XString base64 = xstr(encoded.getString());
    runWithEachAllocationFailing(
        fresh, [&] { return h->zip().AppendBase64(name, base64) != nullptr; },
        [&](bool ok) { return judge(ok, "c.txt|"); });
}

// Covers a facade that can be left half built: CreateZipDn may return null or an object with no
// archive inside. Both count as failure, and in the second case the object must still answer its
// members and be destroyed normally.
TEST(FacadeNoThrow, ZipFacadeIsWholeOrFailsSilently)
{
    // The object has no log of its own: a construction that ran out of memory must leave one
    // whose members all fail without touching freed memory (and, under the sanitizer, leak
    // nothing).
    const int oemPage = ZipDn().get_OemCodePage();
    std::unique_ptr<ZipDn> zip;
    runWithEachAllocationFailing([&] { zip.reset(); },
                                 [&] {
                                     zip.reset(ZipDn::CreateZipDn());
                                     return zip && zip->getZip() != nullptr;
                                 },
                                 [&](bool ok) {
                                     Outcome o;
                                     o.succeeded = ok;
                                     // One reference after creation: a higher count would mean
                                     // that a reference was taken and not given back, so the
                                     // system object would outlive the facade.
                                     o.correct = ok && zip->getSystem()->getRefCount() == 1;
                                     if (!ok && zip) {
                                         // The variable holds a known text so that the getter can
                                         // be seen to leave it alone. The other members each give
                                         // their failure value: null, false or -1.
                                         XString out = xstr("unchanged");
                                         zip->get_Comment(out);
                                         EXPECT_STREQ(out.getUtf8(), "unchanged");
                                         EXPECT_EQ(zip->get_OemCodePage(), oemPage);
                                         EXPECT_EQ(zip->FirstEntry(), nullptr);
                                         EXPECT_FALSE(zip->CloseZip());
                                         XString dir = xstr(".");
                                         EXPECT_EQ(zip->Unzip(dir, nullptr), -1);
                                     }
                                     return o;
                                 });
}

TEST(FacadeNoThrow, ZipEntryFacadeFailsCleanlyWhereverMemoryRunsOut)
{
    const std::string text = sampleText();
    ZipDn zip;
    ClsZip2& archive = *zip.getZip();
    std::unique_ptr<ZipEntryDn> entry;
    // Brings the archive back to a single entry with the sample text. The handle is built from the
    // entry's id and not from a pointer, so it has to be made again each time the entry is
    // replaced.
    const auto freshEntry = [&] {
        auto e = ClsZipEntry2::newDataEntry(
            &archive, "dir/sample.txt", reinterpret_cast<const u8*>(text.data()), u32(text.size()));
        // The id is read before the entry is moved into the archive, because the unique pointer is
        // empty afterwards.
        const u32 id = e->getEntryId();
        archive.CloseZip();
        ASSERT_NE(archive.addEntry(std::move(e), *archive.getLog()), nullptr);
        entry = std::make_unique<ZipEntryDn>(zip.getSystem(), id, 0);
    };
    freshEntry();
    XString base64Ref;
    ASSERT_TRUE(entry->CopyToBase64(base64Ref));
    const std::string expectedBase64 = base64Ref.getUtf8();

    // A member that returns an entry: the handle names it, or the call failed with a reason.
    XString name = xstr("dir\\sample.txt");
    std::unique_ptr<ZipEntryDn> found;
    runWithEachAllocationFailing(
        [&] { found.reset(); },
        [&] {
            found.reset(zip.GetEntryByName(name));
            return found != nullptr;
        },
        [&](bool ok) {
            // The outcome of the entry and archive facades is read from the archive's log. The id
            // is compared only after ok, since found is null when the call failed.
            return judgeLog(archive, ok, ok && found->get_EntryID() == entry->get_EntryID());
        });

    DataBuffer out;
    const int inflateOom = runWithEachAllocationFailing(
        [&] { out.clear(); }, [&] { return entry->Inflate(out); },
        [&](bool ok) { return judgeLog(archive, ok, bytesOf(out) == text); });
    EXPECT_GT(inflateOom, 0);
    XString base64;
    const int copyOom = runWithEachAllocationFailing(
        kNoSetup, [&] { return entry->CopyToBase64(base64); },
        [&](bool ok) { return judgeLog(archive, ok, base64.getUtf8() == expectedBase64); });
    EXPECT_GT(copyOom, 0);
    DataBuffer more = bufferOf(" and more");
    // Needs a fresh entry for each run: a successful append makes the content longer, and the next
    // run would then start from the wrong text.
    runWithEachAllocationFailing(
        freshEntry, [&] { return entry->AppendData(more); },
        [&](bool ok) {
            // The log first: reading the content is a call of its own, which clears it.
            Outcome o = judgeLog(archive, ok, false);
            DataBuffer now;
            // The entry must be readable after either result. After a failure it holds the old
            // text unchanged, so an append that stored part of the new bytes would be noticed.
            EXPECT_TRUE(entry->Inflate(now));
            const std::string got = bytesOf(now);
            if (!ok) {
                EXPECT_EQ(got, text) << "a failed append leaves the content as it was";
            }
            o.correct = got == text + " and more";
            return o;
        });
}

} // namespace
