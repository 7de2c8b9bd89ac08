// The entry pipeline against independent peers, both ways. Members that 7-Zip encrypts with
// WinZip AES at every key length (incompressible data among them, which it stores inside the
// encryption), and that Info-ZIP (`zip -P`) and 7-Zip (ZipCrypto) encrypt traditionally, decrypt
// through the pipeline from memory and from a stream; members the pipeline encrypts, in a small
// archive around them, are tested and extracted by `7zz`, `unzip -P` and Python's zipfile.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/MemDataObjSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipPipeline.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/RandomBytes.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"
#include "support/ZipListing.h"
#include "support/ZipTestWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Runs members through ZipPipeline in both directions, with outside zip tools at the other end.
// For decryption, the fixture writes sample files, a peer packs them, and decode undoes each
// listed member twice, once from memory and once from a stream. For encryption, ourMember runs
// data through the pipeline and wraps the output in the headers a reader needs, and buildZip makes
// the archive that the peers open. Both directions share kPassword, which contains spaces and so
// has to be quoted in each shell command.
const char* kPassword = "peer pass 42";

std::string sampleText()
{
    // Repetitive text, so that the deflate route has something to shrink.
    std::string s;
    for (int i = 0; i < 20000; ++i)
        s += "an encrypted line, number " + std::to_string(i) + "\n";
    return s;
}

const u8* p8(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

class PipelinePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing peer is reported
        // here by itself and not as a failed command later.
        for (const char* peer : {"7zz", "zip", "unzip", "python3"})
            ASSERT_TRUE(requirePeer(peer));
        // One of each sort: long text that deflates, data that does not, a few bytes, and nothing
        // at all.
        files = {{"text.txt", sampleText()},
                 {"random.bin", randomText(300000, 77)},
                 {"small.txt", "tiny"},
                 {"empty", ""}};
        for (const auto& f : files)
            writeFileBytes(dir.file(f.first), f.second);
    }
    void make(const std::string& command)
    {
        // The subshell changes into dir, so the names in command are relative to it. A failing
        // ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(runCommand("(cd '" + dir.path() + "' && " + command + ") >/dev/null 2>&1"), 0)
            << command;
    }

    // Decodes a member through the pipeline, from its bytes in memory or streamed from the
    // archive.
    std::string decode(ZipListing& l, const ZipWalkEntry& e, bool streamed, bool* ok,
                       std::string* why)
    {
        RecordingLog log;
        // Both possible sources are declared before the pipeline, so the one it reads from
        // outlives it.
        DataBuffer raw;
        MemDataObjSource stream;
        ZipPipeline p;
        if (streamed) {
            EXPECT_TRUE(e.initDataSource(*l.data, stream, log));
            p.setSource(&stream);
        } else {
            EXPECT_TRUE(e.readRawData(*l.data, raw, log));
            p.setSourceMemory(raw.getData2(), raw.getSize());
        }
        // For a WinZip AES member getMethod gives the method inside the encryption, not the AES
        // marker, so this one test serves both ciphers.
        p.setInflate(e.getMethod() == zipformat::kMethodDeflated);
        p.setDecryptPassword(kPassword);
        // A member with neither kind of encryption passes both branches by and is given only an
        // expected size.
        if (e.getEncryptionKind() == zipformat::kEncryptionWinZipAes) {
            p.setSourceEncrypted(true);
            p.setDecryption(zipformat::kEncryptionWinZipAes, e.getKeyLength());
            // AE-1 keeps the CRC; AE-2 writes 0 and leaves the check to the authentication code.
            if (e.getAesVendorVersion() == zipformat::kAesVendorVersion1)
                p.setExpectedCrc(e.getCrc32());
        } else if (e.isTraditionallyEncrypted()) {
            // A traditional encryption header ends in a check byte, taken from the CRC or, when a
            // data descriptor follows the data, from the modification time, as the CRC is not yet
            // known when the header is written. Hence both local values and the descriptor flag
            // are passed.
            p.setTraditionalDecryption(true, e.localHeader.crc32, e.localHeader.modTime,
                                       e.hasDataDescriptor());
            p.setExpectedCrc(e.getCrc32());
        }
        p.setExpectedSize(e.getUncompressedSize());
        DataBuffer out;
        OutputDataBuffer o(out);
        p.setOutput(&o);
        *ok = p.run(nullptr, &log);
        *why = log.all();
        return bytesOf(out);
    }

    TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(PipelinePeer, PeerEncryptedMembersDecrypt)
{
    // The quoted password is appended straight to the command, so the trailing space matters: 7zz
    // takes the password joined to -p, zip takes it as the word after -P.
    const struct {
        const char* archive;
        const char* command;
        u32 keyBits; // 0: traditional
    } cases[] = {
        {"aes128.zip", "7zz a -tzip -mem=AES128 -p", 128},
        {"aes192.zip", "7zz a -tzip -mem=AES192 -p", 192},
        {"aes256.zip", "7zz a -tzip -mem=AES256 -p", 256},
        {"zipcrypto.zip", "7zz a -tzip -mem=ZipCrypto -p", 0},
        {"info.zip", "zip -q -P ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        make(std::string(c.command) + "'" + kPassword + "' " + c.archive +
             " text.txt random.bin small.txt empty");
        auto l = listZipFile(dir.file(c.archive));
        ASSERT_TRUE(l->ok) << l->log.all();
        ASSERT_EQ(l->size(), 4);
        for (int i = 0; i < l->size(); ++i) {
            const ZipWalkEntry& e = l->at(i);
            SCOPED_TRACE(e.name.getString());
            std::string expected;
            for (const auto& f : files)
                if (f.first == e.name.getString()) expected = f.second;
            // An empty member is not required to be encrypted; decode handles it either way.
            if (c.keyBits != 0 && !expected.empty()) {
                ASSERT_EQ(e.getEncryptionKind(), zipformat::kEncryptionWinZipAes);
                EXPECT_EQ(e.getKeyLength(), c.keyBits);
            }
            // Incompressible data is stored inside the encryption.
            if (c.keyBits != 0 && e.name.equals("random.bin")) {
                EXPECT_EQ(e.getMethod(), 0);
            }
            // Each member has to give the same plain bytes from both kinds of source.
            for (bool streamed : {false, true}) {
                bool ok = false;
                std::string why;
                const std::string plain = decode(*l, e, streamed, &ok, &why);
                ASSERT_TRUE(ok) << why;
                // Compared as a bool, so that a failure does not print 300000 bytes.
                EXPECT_TRUE(plain == expected);
            }
        }
    }
}

// A member encrypted by the pipeline: the compress route (deflate) or the store route.
ZipTestMember ourMember(const std::string& name, const std::string& data, u32 encryption,
                        u32 keyBits, bool traditional, bool deflate)
{
    ZipPipeline p;
    ZipCryptParams params;
    // The caller picks one cipher: encryption 4 with a key length, or encryption 0 with
    // traditional set.
    params.encryption = encryption;
    params.encryptKeyLength = keyBits;
    params.passwordProtect = traditional ? 1 : 0;
    params.setPassword(kPassword);
    p.copyFrom(params);
    p.setSourceData(p8(data), u32(data.size()));
    p.setDeflate(deflate);
    DataBuffer out;
    OutputDataBuffer o(out);
    p.setOutput(&o);
    RecordingLog log;
    u32 crc = 0;
    EXPECT_TRUE(p.run(&crc, &log)) << log.all();

    ZipTestMember m;
    m.name = name;
    m.stored = bytesOf(out);
    m.uncompressedSize = u32(data.size());
    m.flags = 1;
    m.crc = crc;
    // Empty data under AES is recorded as stored even when deflate was asked for, as with
    // a256empty below. The value has to match what the pipeline put out, because the peers decode
    // by it.
    const u16 method =
        deflate && !(encryption == 4 && data.empty()) ? zipformat::kMethodDeflated : 0;
    m.method = method;
    if (encryption == zipformat::kEncryptionWinZipAes) {
        // For AES the pipeline reports a CRC of 0, the AE-2 form, in which the authentication code
        // does the checking. Traditional members keep the CRC that run returned.
        EXPECT_EQ(crc, 0u);
        u8 field[zipformat::kAesFieldSize];
        zipformat::writeAesField(field, keyBits, method);
        m.localExtra.assign(reinterpret_cast<const char*>(field), sizeof field);
        // The central directory gets the field too, for readers that list the archive from there.
        m.centralExtra = m.localExtra;
        // The AES marker takes the place of the real method, which from here on is found only in
        // the extra field.
        m.method = zipformat::kMethodAes;
    }
    return m;
}

TEST_F(PipelinePeer, MembersEncryptedHereAreReadByThePeers)
{
    const std::string text = sampleText();
    const std::string random = randomText(200000, 5);
    // Covers the three key lengths, the deflate and store routes, and empty content.
    ZipTestArchive aes;
    aes.members.push_back(ourMember("a128.txt", text, 4, 128, false, true));
    aes.members.push_back(ourMember("a192.bin", random, 4, 192, false, false));
    aes.members.push_back(ourMember("a256.txt", text, 4, 256, false, true));
    aes.members.push_back(ourMember("a256empty", "", 4, 256, false, true));
    writeFileBytes(dir.file("ours-aes.zip"), buildZip(aes));

    ZipTestArchive trad;
    trad.members.push_back(ourMember("t.txt", text, 0, 0, true, true));
    trad.members.push_back(ourMember("t.bin", random, 0, 0, true, false));
    writeFileBytes(dir.file("ours-trad.zip"), buildZip(trad));

    const std::string pw = std::string("'") + kPassword + "'";
    for (const char* archive : {"ours-aes.zip", "ours-trad.zip"}) {
        SCOPED_TRACE(archive);
        std::string out;
        // The t command decrypts and checks each member without writing files, so a256empty, which
        // is not extracted below, is covered here.
        EXPECT_EQ(runCommand("7zz t -p" + pw + " " + dir.file(archive) + " 2>&1", &out), 0) << out;
        EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    }
    // 7-Zip extracts the WinZip AES members to their bytes.
    const struct {
        const char* name;
        const std::string* data;
    } aesMembers[] = {{"a128.txt", &text}, {"a192.bin", &random}, {"a256.txt", &text}};
    for (const auto& m : aesMembers) {
        std::string out;
        // -so sends the member to standard output, and the error stream is dropped so that no
        // message mixes with the bytes.
        ASSERT_EQ(runCommand("7zz x -so -p" + pw + " " + dir.file("ours-aes.zip") + " " + m.name +
                                 " 2>/dev/null",
                             &out),
                  0);
        EXPECT_TRUE(out == *m.data) << m.name;
    }
    // A wrong password is refused.
    EXPECT_NE(runCommand("7zz t -pwrong " + dir.file("ours-aes.zip") + " >/dev/null 2>&1"), 0);

    std::string out;
    EXPECT_EQ(runCommand("unzip -t -P " + pw + " " + dir.file("ours-trad.zip") + " 2>&1", &out), 0)
        << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    // Python's zipfile decrypts only the traditional cipher, so it is given just this archive.
    for (const char* name : {"t.txt", "t.bin"}) {
        out.clear();
        // Printing hex brings binary content through a text stream unchanged. The password travels
        // as an argument, outside the double-quoted script.
        const std::string script = "import sys, zipfile; sys.stdout.write(zipfile.ZipFile('" +
                                   dir.file("ours-trad.zip") + "').read('" + name +
                                   "', pwd=sys.argv[1].encode()).hex())";
        ASSERT_EQ(runCommand("python3 -c \"" + script + "\" " + pw, &out), 0);
        EXPECT_EQ(out, hexDigits(std::string(name) == "t.txt" ? text : random));
    }
}

} // namespace
