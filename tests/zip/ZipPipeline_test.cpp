// The entry data pipeline. A table of every route (store, compress, pass-through, inflate) under
// every encryption (none, traditional, the three password ciphers, WinZip AES at three key
// lengths) round trips data of 0, 1, 65,535, 65,536 and several million bytes from memory, file
// and stream sources, checks the CRC and sizes each route reports, and finds no temporary file
// left behind. Then the failures: wrong passwords (the traditional check byte, then the CRC when
// a wrong password passes it; the WinZip AES verifier), tampered data, empty passwords, sources
// that fail or change while they are read, outputs that fill up, and expectations that do not
// hold.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ProgressEvent.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/WinZipAes.h>
#include <varnock/zip/ZipPipeline.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include "support/BufferText.h"
#include "support/LimitedOutput.h"
#include "support/RandomBytes.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"
#include "support/ZipTestWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

const char* kPassword = "p\xC3\xA4ssw\xC3\xB6rd";

const u8* p8(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

std::string deflated(const std::string& s, int level = 1)
{
    DataBuffer in, out;
    in.append(s.data(), u32(s.size()));
    EXPECT_TRUE(ZeeStream::compressMemory(in, out, level));
    return bytesOf(out);
}

// Text with incompressible stretches, so that every deflate block kind occurs.
std::string sample(size_t n, u32 seed)
{
    std::string s;
    s.reserve(n);
    const std::string noise = randomText(4096, seed);
    for (size_t i = 0; s.size() < n; ++i) {
        if (i % 7 == 3)
            s += noise.substr(i % 2048, 1500);
        else
            s += "line " + std::to_string(i * seed) + " of the sample, with some repetition\n";
    }
    s.resize(n);
    return s;
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return names;
}

// A stream source over a string (not rewindable, as a stream is).
class StringStream : public DataSource {
public:
    explicit StringStream(std::string bytes, size_t failAt = std::string::npos)
        : m_bytes(std::move(bytes)), m_failAt(failAt)
    {
    }
    bool readBytes(u8* buffer, u32 max, u32* got) override
    {
        *got = 0;
        if (m_pos >= m_failAt) return false;
        size_t n = m_bytes.size() - m_pos;
        if (n > max) n = max;
        if (n > 7777) n = 7777;
        if (m_failAt != std::string::npos && m_pos + n > m_failAt) n = m_failAt - m_pos;
        std::copy(m_bytes.begin() + long(m_pos), m_bytes.begin() + long(m_pos + n), buffer);
        m_pos += n;
        *got = u32(n);
        return true;
    }
    bool endOfStream() const override { return m_pos >= m_bytes.size(); }

private:
    std::string m_bytes;
    size_t m_failAt;
    size_t m_pos = 0;
};

enum class Route { Store, Compress, PassThrough, Inflate };
enum class Kind { Memory, Borrowed, File, Stream };

struct Encryption {
    const char* name;
    u32 code;
    u32 keyBits;
    bool traditional;
};

const Encryption kEncryptions[] = {
    {"none", 0, 0, false},           {"traditional", 0, 0, true},
    {"aesCipher", 1, 256, false},    {"twofish", 2, 192, false},
    {"blowfish", 3, 128, false},     {"winzipAes128", 4, 128, false},
    {"winzipAes192", 4, 192, false}, {"winzipAes256", 4, 256, false},
};

struct Encoded {
    bool ok = false;
    std::string bytes;
    u32 crc = 0xDEADBEEF;
    u32 uncompressed = 0;
    u32 compressed = 0;
    std::string log;
};

class PipelineRoutes : public ::testing::TestWithParam<std::tuple<Route, int>> {
protected:
    void SetUp() override
    {
        systemTemp = dir.file("tmp");
        pipelineTemp = dir.file("ztmp");
        ASSERT_EQ(mkdir(systemTemp.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(pipelineTemp.c_str(), 0700), 0);
        const char* old = getenv("TMPDIR");
        savedTmp = old ? old : "";
        setenv("TMPDIR", systemTemp.c_str(), 1);
    }
    void TearDown() override
    {
        if (savedTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmp.c_str(), 1);
    }

    void setSource(ZipPipeline& p, Kind kind, const std::string& bytes, const char* fileName)
    {
        switch (kind) {
        case Kind::Memory:
            p.setSourceData(p8(bytes), u32(bytes.size()));
            break;
        case Kind::Borrowed:
            p.setSourceMemory(p8(bytes), u32(bytes.size()));
            break;
        case Kind::File:
            writeFileBytes(dir.file(fileName), bytes);
            p.setSourceFile(dir.file(fileName).c_str());
            if (bytes.empty()) p.setSourceEmpty();
            break;
        case Kind::Stream:
            stream = std::make_unique<StringStream>(bytes);
            p.setSource(stream.get());
            break;
        }
    }

    Encoded encode(Route route, const Encryption& e, const std::string& plain, Kind kind)
    {
        ZipPipeline p;
        ZipCryptParams params;
        params.encryption = e.code;
        params.encryptKeyLength = e.keyBits;
        params.passwordProtect = e.traditional ? 1 : 0;
        params.setPassword(kPassword);
        p.copyFrom(params);
        p.setLevel(1);
        p.setTempDir(pipelineTemp.c_str());
        const std::string source = route == Route::PassThrough ? deflated(plain) : plain;
        setSource(p, kind, source, "source.bin");
        p.setInflate(route == Route::PassThrough);
        p.setDeflate(route != Route::Store);
        DataBuffer out;
        OutputDataBuffer o(out);
        p.setOutput(&o);
        RecordingLog log;
        Encoded r;
        r.ok = p.run(&r.crc, &log);
        r.bytes = bytesOf(out);
        r.uncompressed = p.getUncompressedSize();
        r.compressed = p.getCompressedSize();
        r.log = log.all();
        return r;
    }

    bool decode(bool inflate, const Encryption& e, const Encoded& enc, Kind kind, bool expect,
                std::string& plain, std::string& why)
    {
        ZipPipeline p;
        p.setTempDir(pipelineTemp.c_str());
        setSource(p, kind, enc.bytes, "entry.bin");
        p.setInflate(inflate);
        if (e.traditional) {
            p.setTraditionalDecryption(true, enc.crc, 0, false);
            p.setDecryptPassword(kPassword);
        } else if (e.code != 0) {
            p.setSourceEncrypted(true);
            p.setDecryption(e.code, e.keyBits);
            p.setDecryptPassword(kPassword);
        }
        if (expect) {
            if (e.code != 4) p.setExpectedCrc(enc.crc);
            p.setExpectedSize(enc.uncompressed);
        }
        DataBuffer out;
        OutputDataBuffer o(out);
        p.setOutput(&o);
        RecordingLog log;
        const bool ok = p.run(nullptr, &log);
        plain = bytesOf(out);
        why = log.all();
        return ok;
    }

    TempDir dir;
    std::string systemTemp;
    std::string pipelineTemp;
    std::string savedTmp;
    std::unique_ptr<StringStream> stream;
};

TEST_P(PipelineRoutes, RoundTripReportsAndLeavesNoTemporaryFile)
{
    const Route route = std::get<0>(GetParam());
    const Encryption& e = kEncryptions[std::get<1>(GetParam())];
    const u32 sizes[] = {0, 1, 65535, 65536, 2500000};
    for (u32 size : sizes) {
        SCOPED_TRACE(std::string(e.name) + " size " + std::to_string(size));
        const std::string plain = sample(size, size + 11);

        // Each route reads another kind of source, and its entry is read back from another.
        Kind encodeFrom = Kind::Memory, decodeFrom = Kind::Memory;
        Route encodeRoute = route;
        bool expect = false;
        switch (route) {
        case Route::Store:
            encodeFrom = Kind::File;
            decodeFrom = Kind::Memory;
            break;
        case Route::Compress:
            encodeFrom = Kind::Memory;
            decodeFrom = Kind::File;
            break;
        case Route::PassThrough:
            encodeFrom = Kind::Borrowed;
            decodeFrom = Kind::Stream;
            break;
        case Route::Inflate:
            encodeRoute = Route::Compress;
            encodeFrom = e.traditional ? Kind::File : Kind::Stream;
            decodeFrom = Kind::Borrowed;
            expect = true;
            break;
        }
        const Encoded enc = encode(encodeRoute, e, plain, encodeFrom);
        ASSERT_TRUE(enc.ok) << enc.log;
        EXPECT_EQ(enc.compressed, enc.bytes.size());
        if (e.code == 4) {
            EXPECT_EQ(enc.crc, 0u);
            EXPECT_EQ(enc.uncompressed,
                      route == Route::PassThrough ? deflated(plain).size() : plain.size());
            EXPECT_GE(enc.bytes.size(), WinZipAes::overhead(e.keyBits == 256   ? 3
                                                            : e.keyBits == 192 ? 2
                                                                               : 1));
        } else if (e.code == 0) {
            EXPECT_EQ(enc.crc, route == Route::PassThrough && !e.traditional
                                   ? crcOf(deflated(plain))
                                   : crcOf(plain));
        }
        if (e.code == 0 && route != Route::PassThrough) {
            EXPECT_EQ(enc.uncompressed, size);
        }
        if (e.code == 0 && !e.traditional && route == Route::Store) {
            EXPECT_TRUE(enc.bytes == plain);
        }
        if ((e.code != 0 || e.traditional) && size >= 65535) {
            // Encrypted output never holds the data in clear.
            EXPECT_EQ(enc.bytes.find(plain.substr(0, 64)), std::string::npos);
        }

        std::string back, why;
        ASSERT_TRUE(decode(route != Route::Store, e, enc, decodeFrom, expect, back, why)) << why;
        EXPECT_TRUE(back == plain) << "got " << back.size() << " bytes";
        EXPECT_TRUE(filesIn(systemTemp).empty()) << filesIn(systemTemp)[0];
        EXPECT_TRUE(filesIn(pipelineTemp).empty());
    }
}

std::string routeName(const ::testing::TestParamInfo<std::tuple<Route, int>>& info)
{
    static const char* names[] = {"store", "compress", "passThrough", "inflate"};
    return std::string(names[int(std::get<0>(info.param))]) + "_" +
           kEncryptions[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(AllRoutes, PipelineRoutes,
                         ::testing::Combine(::testing::Values(Route::Store, Route::Compress,
                                                              Route::PassThrough, Route::Inflate),
                                            ::testing::Range(0, 8)),
                         routeName);

// ---- Failures

struct RunResult {
    bool ok = false;
    std::string out;
    u32 crc = 0xDEADBEEF;
    RecordingLog log;
    bool rejected = false;
};

// Runs a configured pipeline into a buffer.
void runInto(ZipPipeline& p, RunResult& r)
{
    DataBuffer out;
    OutputDataBuffer o(out);
    p.setOutput(&o);
    r.ok = p.run(&r.crc, &r.log);
    r.out = bytesOf(out);
    r.rejected = p.passwordRejected();
}

// An entry made by the pipeline itself: plain deflated (compress route) under the encryption.
std::string makeEntry(const std::string& plain, u32 encryption, u32 keyBits, bool traditional,
                      u32* crc, bool deflate = true)
{
    ZipPipeline p;
    ZipCryptParams params;
    params.encryption = encryption;
    params.encryptKeyLength = keyBits;
    params.passwordProtect = traditional ? 1 : 0;
    params.setPassword("right");
    p.copyFrom(params);
    p.setSourceData(p8(plain), u32(plain.size()));
    p.setDeflate(deflate);
    RunResult r;
    runInto(p, r);
    EXPECT_TRUE(r.ok) << r.log.all();
    *crc = r.crc;
    return r.out;
}

TEST(ZipPipelineFailures, WrongPasswordsAndTamperedDataFailWithTheirReason)
{
    const std::string plain = sample(100000, 5);
    u32 tradCrc = 0, aesCrc = 0, ownCrc = 0;
    const std::string trad = makeEntry(plain, 0, 0, true, &tradCrc);
    u32 storedCrc = 0;
    const std::string tradStored = makeEntry(plain, 0, 0, true, &storedCrc, false);
    const std::string aes = makeEntry(plain, 4, 256, false, &aesCrc);
    const std::string own = makeEntry(plain, 2, 256, false, &ownCrc);
    std::string tamperedAes = aes;
    tamperedAes[tamperedAes.size() / 2] ^= 0x04;

    // A wrong password whose check byte happens to match: only the CRC can tell.
    std::string lucky;
    for (int i = 0; lucky.empty() && i < 100000; ++i) {
        PwdProtect probe;
        const std::string guess = "guess" + std::to_string(i);
        probe.setPassword(guess.c_str());
        probe.initKeys();
        if (probe.checkHeader(p8(tradStored), 0, storedCrc, false)) lucky = guess;
    }
    ASSERT_FALSE(lucky.empty());
    // Wrong passwords that the checks reject: each header is random, so a fixed wrong password
    // would pass the traditional check byte once in 256 runs (and the AES verifier once in
    // 65,536).
    std::string wrongTrad, wrongAes;
    for (int i = 0; wrongTrad.empty(); ++i) {
        PwdProtect probe;
        const std::string guess = "wrong" + std::to_string(i);
        probe.setPassword(guess.c_str());
        probe.initKeys();
        if (!probe.checkHeader(p8(trad), 0, tradCrc, false)) wrongTrad = guess;
    }
    for (int i = 0; wrongAes.empty(); ++i) {
        StringBuffer guess;
        guess.append(("wrong" + std::to_string(i)).c_str());
        DataBuffer ignored;
        bool badPassword = false;
        WinZipAes::decryptMemory(p8(aes), u32(aes.size()), guess, 3, ignored, nullptr, &badPassword,
                                 nullptr);
        if (badPassword) wrongAes = guess.getString();
    }

    struct Case {
        const char* name;
        std::string entry;
        int kind; // 0 traditional, 4 WinZip AES, 2 password cipher
        bool deflated;
        std::string password;
        const char* text;
        bool rejected;
        bool writesNothing;
    };
    const Case cases[] = {
        {"traditional, wrong", trad, 0, true, wrongTrad,
         "E:Password incorrect for password-protected Zip", true, true},
        {"traditional, passes the check byte", tradStored, 0, false, lucky,
         "E:CRC-32 mismatch: the data is damaged or the password is wrong", false, false},
        {"WinZip AES, wrong", aes, 4, true, wrongAes,
         "E:Invalid password for WinZip AES decryption", true, true},
        {"WinZip AES, tampered", tamperedAes, 4, true, "right",
         "E:WinZip AES authentication code mismatch", false, false},
        {"password cipher, wrong", own, 2, true, "wrong",
         "E:The decrypted data does not end in valid padding: the key or password is wrong, or "
         "the data is damaged.",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipPipeline p;
        p.setSourceMemory(p8(c.entry), u32(c.entry.size()));
        p.setInflate(c.deflated);
        p.setDecryptPassword(c.password.c_str());
        if (c.kind == 0) {
            p.setTraditionalDecryption(true, c.deflated ? tradCrc : storedCrc, 0, false);
        } else {
            p.setSourceEncrypted(true);
            p.setDecryption(u32(c.kind), 256);
        }
        RunResult r;
        runInto(p, r);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.log.has(c.text)) << r.log.all();
        EXPECT_EQ(r.rejected, c.rejected);
        if (c.writesNothing) {
            EXPECT_EQ(r.out.size(), 0u);
        }
    }
    // The authentication failures say which check failed.
    ZipPipeline p;
    p.setSourceMemory(p8(tamperedAes), u32(tamperedAes.size()));
    p.setInflate(true);
    p.setSourceEncrypted(true);
    p.setDecryption(4, 256);
    p.setDecryptPassword("right");
    RunResult r;
    runInto(p, r);
    EXPECT_TRUE(r.log.has("badMac=1")) << r.log.all();
}

TEST(ZipPipelineFailures, ExpectationsAreChecked)
{
    const std::string plain = sample(50000, 8);
    u32 crc = 0;
    const std::string aes = makeEntry(plain, 4, 128, false, &crc);
    const std::string packed = deflated(plain);
    struct Case {
        const char* name;
        bool aesEntry;
        u32 expectedCrc;
        bool setCrc;
        u32 expectedSize;
        bool setSize;
        const char* text;
    };
    const Case cases[] = {
        // An AE-1 entry states the CRC, which is checked beside the authentication code.
        {"AE-1 CRC differs", true, crcOf(plain) ^ 1, true, 0, false,
         "E:CRC-32 mismatch: the data is damaged or the password is wrong"},
        {"AE-1 CRC holds", true, crcOf(plain), true, u32(plain.size()), true, nullptr},
        {"size too small", false, 0, false, 1000, true,
         "E:The entry inflates to more bytes than its headers give"},
        {"size too large", false, 0, false, u32(plain.size()) + 1, true,
         "E:The entry's data does not have the size its headers give"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipPipeline p;
        const std::string& entry = c.aesEntry ? aes : packed;
        p.setSourceMemory(p8(entry), u32(entry.size()));
        p.setInflate(true);
        if (c.aesEntry) {
            p.setSourceEncrypted(true);
            p.setDecryption(4, 128);
            p.setDecryptPassword("right");
        }
        if (c.setCrc) p.setExpectedCrc(c.expectedCrc);
        if (c.setSize) p.setExpectedSize(c.expectedSize);
        RunResult r;
        runInto(p, r);
        EXPECT_EQ(r.ok, c.text == nullptr) << r.log.all();
        if (c.text) {
            EXPECT_TRUE(r.log.has(c.text)) << r.log.all();
        }
        // A decoder that runs past the declared size stops there.
        if (c.setSize && c.expectedSize < plain.size()) {
            EXPECT_LE(r.out.size(), c.expectedSize);
        }
    }
}

TEST(ZipPipelineFailures, EncryptionWithoutAPasswordIsRefusedOnEveryRoute)
{
    const std::string plain = "some data";
    for (int route = 0; route < 3; ++route) {
        for (const Encryption& e : kEncryptions) {
            if (e.code == 0 && !e.traditional) continue;
            SCOPED_TRACE(std::string(e.name) + " route " + std::to_string(route));
            ZipPipeline p;
            p.encryption = e.code;
            p.encryptKeyLength = e.keyBits;
            p.passwordProtect = e.traditional ? 1 : 0;
            const std::string source = route == 2 ? deflated(plain) : plain;
            p.setSourceData(p8(source), u32(source.size()));
            p.setDeflate(route != 0);
            p.setInflate(route == 2);
            RunResult r;
            runInto(p, r);
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.log.has("E:A password is needed to encrypt the entry")) << r.log.all();
            EXPECT_EQ(r.out.size(), 0u);
        }
    }
}

TEST(ZipPipelineFailures, BrokenSourcesAndOutputsFailTheEntry)
{
    const std::string plain = sample(300000, 4);
    // A stream that fails to read part way, on the store and compress routes.
    for (bool compress : {false, true}) {
        ZipPipeline p;
        StringStream failing(plain, 100000);
        p.setSource(&failing);
        p.setDeflate(compress);
        RunResult r;
        runInto(p, r);
        EXPECT_FALSE(r.ok) << compress;
    }
    // Traditional encryption needs two passes, which a stream cannot give.
    {
        ZipPipeline p;
        StringStream once(plain);
        p.setSource(&once);
        p.setDeflate(true);
        p.passwordProtect = 1;
        p.setPassword("pw");
        RunResult r;
        runInto(p, r);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.log.hasPrefix("E:Traditional encryption needs the data's CRC"))
            << r.log.all();
        EXPECT_EQ(r.out.size(), 0u);
    }
    // An output that fills up fails every route.
    for (int route = 0; route < 4; ++route) {
        for (u32 encryption : {0u, 4u}) {
            ZipPipeline p;
            const std::string source = route >= 2 ? deflated(plain) : plain;
            p.setSourceData(p8(source), u32(source.size()));
            p.setDeflate(route == 1 || route == 2);
            p.setInflate(route >= 2);
            p.encryption = encryption;
            p.encryptKeyLength = 128;
            p.setPassword("pw");
            LimitedOutput full(100);
            p.setOutput(&full);
            RecordingLog log;
            EXPECT_FALSE(p.run(nullptr, &log)) << route << " " << encryption;
        }
    }
}

// Truncates the file the first time progress is reported.
class Truncator : public ProgressEvent {
public:
    explicit Truncator(std::string path) : m_path(std::move(path)) {}
    void percentDone(s32, bool*) override
    {
        if (!m_done) {
            EXPECT_EQ(truncate(m_path.c_str(), 70000), 0);
        }
        m_done = true;
    }

private:
    std::string m_path;
    bool m_done = false;
};

TEST(ZipPipelineFailures, AFileThatChangesWhileItIsReadFailsTheEntry)
{
    TempDir dir;
    const std::string plain = sample(2000000, 6);
    for (bool compress : {false, true}) {
        writeFileBytes(dir.file("shrinks"), plain);
        Truncator shrink(dir.file("shrinks"));
        ProgressMonitor monitor(&shrink, u32(plain.size()));
        ZipPipeline p;
        p.setSourceFile(dir.file("shrinks").c_str());
        p.setProgressMonitor(&monitor);
        p.setDeflate(compress);
        RunResult r;
        runInto(p, r);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.log.has("E:The source file changed while it was read")) << r.log.all();
    }
    // A source said to be empty that is not fails, whatever the route would make of the claim
    // (under WinZip AES an empty entry is written without its data).
    writeFileBytes(dir.file("notEmpty"), "x");
    for (bool file : {true, false}) {
        for (u32 encryption : {0u, 4u}) {
            SCOPED_TRACE(std::string(file ? "file" : "memory") + " encryption " +
                         std::to_string(encryption));
            ZipPipeline p;
            if (file)
                p.setSourceFile(dir.file("notEmpty").c_str());
            else
                p.setSourceData(p8(plain), 1000);
            p.setSourceEmpty();
            p.setDeflate(true);
            p.encryption = encryption;
            p.encryptKeyLength = 128;
            p.setPassword("pw");
            RunResult r;
            runInto(p, r);
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.log.has("E:The source was said to be empty but holds data"))
                << r.log.all();
        }
    }
}

TEST(ZipPipelineRoutes, EmptyAndSmallEntriesHaveTheFormTheirHeadersNeed)
{
    TempDir dir;
    // Store route, empty memory: nothing written, CRC 0, sizes 0.
    {
        ZipPipeline p;
        p.setSourceData(nullptr, 0);
        RunResult r;
        runInto(p, r);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out.size(), 0u);
        EXPECT_EQ(r.crc, 0u);
        EXPECT_EQ(p.getCompressedSize() + p.getUncompressedSize(), 0u);
    }
    // Compress route under WinZip AES with an empty file: salt, verifier and code only.
    for (u32 bits : {128u, 192u, 256u}) {
        writeFileBytes(dir.file("empty"), "");
        ZipPipeline p;
        p.encryption = 4;
        p.encryptKeyLength = bits;
        p.setPassword("pw");
        p.setSourceFile(dir.file("empty").c_str());
        p.setSourceEmpty();
        p.setDeflate(true);
        RunResult r;
        runInto(p, r);
        ASSERT_TRUE(r.ok) << r.log.all();
        const u32 overhead = bits == 128 ? 20 : bits == 192 ? 24 : 28;
        EXPECT_EQ(r.out.size(), overhead);
        EXPECT_EQ(r.crc, 0u);
        EXPECT_EQ(p.getUncompressedSize(), 0u);
        EXPECT_EQ(p.getCompressedSize(), overhead);
    }
    // An empty WinZip AES entry compressed again under WinZip AES is still empty (its AES field
    // says stored); its authentication code is checked on the way.
    for (bool tampered : {false, true}) {
        StringBuffer password;
        password.append("pw");
        DataBuffer empty;
        OutputDataBuffer o(empty);
        ASSERT_TRUE(WinZipAes::encryptMemory(nullptr, 0, password, 1, &o, nullptr));
        if (tampered) empty.getData2()[empty.getSize() - 1] ^= 1;
        ZipPipeline p;
        p.encryption = 4;
        p.encryptKeyLength = 256;
        p.setPassword("pw");
        p.setSourceMemory(empty.getData2(), empty.getSize());
        p.setSourceEncrypted(true);
        p.setDecryption(4, 128);
        p.setDecryptPassword("pw");
        p.setDeflate(true);
        RunResult r;
        runInto(p, r);
        EXPECT_EQ(r.ok, !tampered) << r.log.all();
        if (tampered) {
            EXPECT_TRUE(r.log.has("E:WinZip AES authentication code mismatch")) << r.log.all();
        } else {
            EXPECT_EQ(r.out.size(), 28u);
            EXPECT_EQ(p.getUncompressedSize(), 0u);
        }
    }
    // Traditional encryption in the compress route: 12 more bytes than the deflate stream, and
    // the CRC of the uncompressed input.
    {
        const std::string plain = sample(20000, 2);
        ZipPipeline p;
        p.passwordProtect = 1;
        p.setPassword("pw");
        p.setLevel(6);
        p.setSourceData(p8(plain), u32(plain.size()));
        p.setDeflate(true);
        RunResult r;
        runInto(p, r);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.crc, crcOf(plain));
        EXPECT_EQ(p.getCompressedSize(), deflated(plain, 6).size() + 12);
    }
    // Inflate route, empty memory: success, nothing written, the CRC of nothing.
    {
        ZipPipeline p;
        p.setSourceData(nullptr, 0);
        p.setInflate(true);
        RunResult r;
        runInto(p, r);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out.size(), 0u);
    }
    // A traditionally encrypted entry without stored bytes holds nothing, and is no failure.
    {
        ZipPipeline p;
        p.setSourceData(nullptr, 0);
        p.setTraditionalDecryption(true, 0, 0, false);
        p.setDecryptPassword("pw");
        RunResult r;
        runInto(p, r);
        EXPECT_TRUE(r.ok) << r.log.all();
    }
    // Corrupt deflate data names the reason.
    {
        std::string broken = deflated(sample(30000, 3));
        broken[10] ^= 0xFF;
        broken[11] ^= 0xFF;
        ZipPipeline p;
        p.setSourceMemory(p8(broken), u32(broken.size()));
        p.setInflate(true);
        RunResult r;
        runInto(p, r);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.log.has("E:Failed to inflate the data")) << r.log.all();
        EXPECT_TRUE(r.log.hasPrefix("reason=")) << r.log.all();
    }
}

} // namespace
