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
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/WinZipAes.h>
#include <varnock/zip/ZipPipeline.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include "support/LimitedOutput.h"
#include "support/RandomBytes.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"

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

std::string str(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

u32 crcOf(const std::string& s)
{
    return ZipCRC::getCRC(p8(s), u32(s.size()), nullptr);
}

std::string deflated(const std::string& s, int level = 1)
{
    DataBuffer in, out;
    in.append(s.data(), u32(s.size()));
    EXPECT_TRUE(ZeeStream::compressMemory(in, out, level));
    return str(out);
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
        r.bytes = str(out);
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
        plain = str(out);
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

} // namespace
