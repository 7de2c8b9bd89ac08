// The records of in-memory data entries: empty entries with and without encryption, traditional
// encryption only for data that is not empty, the own ciphers' record in the local header alone,
// WinZip AES with its field, the modified mark, the time taken once from the clock, writing the
// bytes to a file, and a central record refused when its local write did not happen.

#include "support/RecordingLog.h"
#include "support/TestEnv.h"
#include "support/ZipListing.h"

#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/platform/FileTime.h>
#include <varnock/zip/AltData.h>
#include <varnock/zip/ZipFormat.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// The result of one write. When the local write is refused, ok is false and bytes stays empty; the
// caller has to check ok before it lists the archive.
struct Written {
    bool ok = false;
    std::string bytes;
};

// One data entry written as a whole archive: local entry, central record, end record.
Written writeOne(AltData& a, const ZipCryptParams& params, u16 method = 8)
{
    DataBuffer buffer;
    OutputDataBuffer out(buffer);
    RecordingLog log;
    // Both writers advance this one counter, so it has to start at 0 together with the empty
    // buffer. Offsets taken from it are then offsets into the archive.
    u32 position = 0;
    Written w;
    w.ok = a.writeLocalEntry(&out, &position, "entry.bin", method, 6, nullptr, &log, &params, 437);
    // A refused local entry ends the helper here, since the central record depends on a local
    // write that happened.
    if (!w.ok) return w;
    // The end of the local entry is where the central directory begins. In the stored case that is
    // 30 bytes of fixed header, 9 of name and 4000 of data, so 4039.
    const u32 start = position;
    // EXPECT and not ASSERT, because googletest allows ASSERT only in functions that return void.
    // A failure here marks the test as failed, but the helper still returns its bytes.
    EXPECT_TRUE(a.writeCentralEntry(&out, &position, "entry.bin", nullptr, &params, &log, 437));
    ZipEndRecord end;
    end.signature = zipformat::kEndRecordSignature;
    end.entriesOnDisk = end.totalEntries = 1;
    end.directoryOffset = start;
    end.directorySize = position - start;
    u8 e[ZipEndRecord::kSize];
    end.write(e);
    // The end record goes straight to the output, so position does not count it. This is why the
    // size check below adds kSize: it shows that position matches every byte the two entry writers
    // produced.
    out.write(e, 1, sizeof e);
    w.bytes.assign(reinterpret_cast<const char*>(buffer.getData2()), buffer.getSize());
    EXPECT_EQ(position + ZipEndRecord::kSize, buffer.getSize());
    return w;
}

ZipCryptParams params(u32 encryption, u32 keyBits, bool passwordProtect)
{
    // Traditional encryption is expressed as encryption 0 together with passwordProtect, while the
    // other kinds use a nonzero encryption value. Either one brings the password with it; with
    // neither, no password is set.
    ZipCryptParams p;
    p.encryption = encryption;
    p.encryptKeyLength = keyBits;
    p.passwordProtect = passwordProtect ? 1 : 0;
    if (encryption || passwordProtect) p.setPassword("pw");
    return p;
}

TEST(AltData, RecordsOfEveryKindOfEntry)
{
    const std::string data(4000, 'q');
    // One row of the table. localMethod and flags are expected in the local header and in the
    // central record alike, whereas the extra lengths are given separately because the own
    // ciphers' field appears in the local header alone. method is what the caller asks for and may
    // differ from what is written.
    struct Case {
        const char* name;
        std::string content;
        ZipCryptParams params;
        u16 method;
        u16 localMethod;
        u16 flags;
        u32 localExtra;
        u32 centralExtra;
        u32 compressedSize; // 0xFFFFFFFF: not fixed
    };
    const Case cases[] = {
        {"empty, no encryption", "", params(0, 128, false), 8, 0, 0, 0, 0, 0},
        {"empty, traditional", "", params(0, 128, true), 8, 0, 0, 0, 0, 0},
        {"empty, own cipher", "", params(1, 128, false), 8, 0, 0, 0, 0, 0},
        {"empty, WinZip AES 128", "", params(4, 128, false), 8, 99, 1, 11, 11, 20},
        {"empty, WinZip AES 192", "", params(4, 192, false), 8, 99, 1, 11, 11, 24},
        {"empty, WinZip AES 256", "", params(4, 256, false), 8, 99, 1, 11, 11, 28},
        {"stored", data, params(0, 128, false), 0, 0, 0, 0, 0, 4000},
        {"traditional, stored", data, params(0, 128, true), 0, 0, 1, 0, 0, 4012},
        {"traditional, deflated", data, params(0, 128, true), 8, 8, 1, 0, 0, 0xFFFFFFFF},
        {"own Twofish, asked to store", data, params(2, 256, false), 0, 8, 0, 20, 0, 0xFFFFFFFF},
        {"WinZip AES, asked to store", data, params(4, 256, false), 0, 99, 1, 11, 11, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so that no method, level or held time is carried over from
        // the row before.
        AltData a;
        ASSERT_TRUE(
            a.setData(reinterpret_cast<const u8*>(c.content.data()), u32(c.content.size())));
        const Written w = writeOne(a, c.params, c.method);
        ASSERT_TRUE(w.ok);
        auto l = listZipBytes(w.bytes);
        ASSERT_TRUE(l->ok) << l->log.all();
        // The list must hold exactly one entry before at(0) is used, hence ASSERT.
        ASSERT_EQ(l->size(), 1);
        const ZipWalkEntry& e = l->at(0);
        EXPECT_EQ(e.localHeader.method, c.localMethod);
        EXPECT_EQ(e.centralRecord.method, c.localMethod);
        EXPECT_EQ(e.localHeader.flags, c.flags);
        EXPECT_EQ(e.centralRecord.flags, c.flags);
        EXPECT_EQ(e.localHeader.extraLength, c.localExtra);
        EXPECT_EQ(e.centralRecord.extraLength, c.centralExtra);
        EXPECT_EQ(e.centralRecord.externalAttributes, 0x80u);
        EXPECT_EQ(e.centralRecord.uncompressedSize, c.content.size());
        // How the fixed sizes add up: traditional encryption puts 12 bytes before the data, so
        // 4000 becomes 4012. WinZip AES without data still has a salt, a 2-byte password check and
        // a 10-byte authentication code: 8 + 2 + 10 = 20 for 128 bits, 12 + 2 + 10 = 24 for 192
        // and 16 + 2 + 10 = 28 for 256. Deflated sizes depend on the compressor and are left open.
        if (c.compressedSize != 0xFFFFFFFF) {
            EXPECT_EQ(e.getCompressedSize(), c.compressedSize);
        }
        // The CRC-32 of no bytes is 0. The WinZip AES entries hold 0 even with 4000 bytes of data,
        // as their authentication code does the checking.
        if (c.content.empty() || c.params.encryption == 4) {
            EXPECT_EQ(e.getCrc32(), 0u);
        }
        // Only the Twofish row has this length. Its flags are 0, its method is 8 and its central
        // record has no extra field, so the cipher can be told from the local field alone.
        if (c.localExtra == 20) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.localExtra->getData2()), 4),
                      "\x77\xF2\x39\xAB");
            EXPECT_EQ(e.getEncryptionKind(), c.params.encryption);
        }
        // Method 99 stands in the header in place of the real method, which the extra field
        // carries. That is 0 for empty content although 8 was asked for, and 8 for the data
        // although 0 was asked for.
        if (c.localMethod == 99) {
            EXPECT_EQ(e.getEncryptionKind(), 4u);
            EXPECT_EQ(e.getKeyLength(), c.params.encryptKeyLength);
            EXPECT_EQ(e.getMethod(), c.content.empty() ? 0 : 8);
        }
        if (c.params.encryption == 0 && !c.params.passwordProtect) {
            const DecodedMember d = decodeMember(*l, e);
            ASSERT_TRUE(d.ok) << d.why;
            EXPECT_TRUE(d.plain == c.content);
        }
        // The empty entry with a password is left out because it was written without encryption
        // (flags 0); the plain branch above skips it too, since passwordProtect is set.
        if (c.params.passwordProtect && !c.content.empty()) {
            const DecodedMember d = decodeMember(*l, e, "pw");
            ASSERT_TRUE(d.ok) << d.why;
            EXPECT_TRUE(d.plain == c.content);
        }
        // Under any encryption the entry is deflated at level 6.
        if (c.params.encryption != 0) {
            // This holds for the empty entries too, whose headers say method 0 or 99: the object's
            // own settings are not the same thing as the method in the record.
            EXPECT_EQ(a.getMethod(), 8u);
            EXPECT_EQ(a.getLevel(), 6u);
        }
    }
}

TEST(AltData, TheModifiedMarkAndTheDataItHolds)
{
    AltData a;
    // A new object counts as modified before it has any data.
    EXPECT_TRUE(a.isModified());
    a.setData(reinterpret_cast<const u8*>("abc"), 3);
    const Written w = writeOne(a, ZipCryptParams(), 8);
    ASSERT_TRUE(w.ok);
    EXPECT_FALSE(a.isModified());
    // Setting the values it already has must leave the mark alone; only the change to method 0
    // below sets it again.
    a.setMethodAndLevel(a.getMethod(), a.getLevel());
    EXPECT_FALSE(a.isModified());
    a.setMethodAndLevel(0, a.getLevel());
    EXPECT_TRUE(a.isModified());
    // Writing clears the mark once more, so that the mark checked next comes from appendData.
    ASSERT_TRUE(writeOne(a, ZipCryptParams(), 8).ok);
    ASSERT_TRUE(a.appendData(reinterpret_cast<const u8*>("de"), 2));
    EXPECT_TRUE(a.isModified());
    EXPECT_EQ(a.getDataSize(), 5u);
    DataBuffer out;
    // The byte already in the buffer shows that appendTo adds to the end and does not replace: "x"
    // and then the 3 + 2 bytes held.
    out.append("x", 1);
    ASSERT_TRUE(a.appendTo(out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "xabcde");
    // A null pointer with size 0 is accepted and drops the five bytes held before.
    ASSERT_TRUE(a.setData(nullptr, 0));
    EXPECT_EQ(a.getDataSize(), 0u);
    // The DOS time is taken once and kept.
    u16 d1 = 0, t1 = 0, d2 = 0, t2 = 0;
    a.getDosDateTime(&d1, &t1);
    a.getDosDateTime(&d2, &t2);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(t1, t2);
    // A valid DOS date is never 0, because month and day both start at 1; the smallest is 1 * 32 +
    // 1 = 33. The zero set above was therefore overwritten.
    EXPECT_NE(d1, 0);
}

TEST(AltData, TheTimeIsTakenOnceAndReportedAsLocalTimeAndAsUtc)
{
    // A FILETIME counts steps of 100 nanoseconds, ten million to the second.
    constexpr u64 kTicksPerSecond = 10000000;
    AltData a;
    SYSTEMTIME clock{};
    // The clock has to be read before the object takes its time. The differences below are
    // unsigned, so a value earlier than this one, such as a UTC time one hour behind, wraps round
    // to a huge number and fails the 60-second limit.
    getLocalTime(&clock);
    FILETIME clockAsIs{};
    ASSERT_TRUE(systemTimeToFileTime(&clock, &clockAsIs));
    FILETIME now{};
    a.setNowAsFileTime(&now);
    // The local time as it is (the tests run in Europe/Berlin, one or two hours from UTC).
    EXPECT_LT(fileTimeToU64(now) - fileTimeToU64(clockAsIs), 60 * kTicksPerSecond);
    u16 date = 0, time = 0;
    a.getDosDateTime(&date, &time);
    SYSTEMTIME held{};
    ASSERT_TRUE(zipformat::dosDateTimeToSystemTime(date, time, &held));
    FILETIME heldAsIs{};
    ASSERT_TRUE(systemTimeToFileTime(&held, &heldAsIs));
    EXPECT_LE(fileTimeToU64(heldAsIs), fileTimeToU64(now));
    // DOS times have steps of two seconds and the held time is rounded down: 12:00:07.9 is held as
    // 12:00:06, which is 1.9 seconds earlier. The check before this one makes sure that the
    // subtraction cannot wrap.
    EXPECT_LT(fileTimeToU64(now) - fileTimeToU64(heldAsIs), 2 * kTicksPerSecond);

    // Later calls report the time now but keep the held DOS time.
    FILETIME again{};
    a.setNowAsFileTime(&again);
    EXPECT_GE(fileTimeToU64(again), fileTimeToU64(now));
    u16 date2 = 0, time2 = 0;
    a.getDosDateTime(&date2, &time2);
    EXPECT_EQ(date2, date);
    EXPECT_EQ(time2, time);
    // A null target must be accepted; the check is that the call returns.
    a.setNowAsFileTime(nullptr);

    // getFileTime is the held time in UTC.
    FILETIME utc{};
    a.getFileTime(&utc);
    FILETIME local{};
    // Converting back to local time must give exactly the held DOS time, already cut to even
    // seconds, and not the finer time reported in now.
    ASSERT_TRUE(fileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(fileTimeToU64(local), fileTimeToU64(heldAsIs));
    // This needs a time zone that differs from UTC. In Berlin in winter a held 12:00:06 is
    // 11:00:06 in UTC; on a machine set to UTC the two would be equal and the check would fail.
    EXPECT_NE(fileTimeToU64(utc), fileTimeToU64(heldAsIs));
}

TEST(AltData, ACentralRecordNeedsItsLocalWrite)
{
    AltData a;
    a.setData(reinterpret_cast<const u8*>("abc"), 3);
    DataBuffer buffer;
    OutputDataBuffer out(buffer);
    RecordingLog log;
    u32 position = 0;
    const ZipCryptParams none;
    // The null comment is not the reason for the refusal, since writeOne passes null there as well
    // and succeeds. What differs is that no local entry has been written.
    EXPECT_FALSE(a.writeCentralEntry(&out, &position, "a", nullptr, &none, &log, 437));
    EXPECT_EQ(buffer.getSize(), 0u);
    // The next three calls leave out the output, the name and the position in turn, and the log
    // must then hold three messages told apart by their numbers.
    EXPECT_FALSE(a.writeCentralEntry(nullptr, &position, "a", nullptr, &none, &log, 437));
    EXPECT_FALSE(a.writeCentralEntry(&out, &position, nullptr, nullptr, &none, &log, 437));
    EXPECT_FALSE(a.writeCentralEntry(&out, nullptr, "a", nullptr, &none, &log, 437));
    EXPECT_TRUE(log.has("E:Failed to write AltData dir entry (1)"));
    EXPECT_TRUE(log.has("E:Failed to write AltData dir entry (2)"));
    EXPECT_TRUE(log.has("E:Failed to write AltData dir entry (3)"));
    // Encryption asked for without a password: refused before anything is written.
    ZipCryptParams aes;
    // Set by hand because the params helper would add a password along with the encryption.
    aes.encryption = 4;
    EXPECT_FALSE(a.writeLocalEntry(&out, &position, "a", 8, 6, nullptr, &log, &aes, 437));
    EXPECT_EQ(buffer.getSize(), 0u);
}

TEST(AltData, WritesItsBytesToAFile)
{
    TempDir dir;
    AltData a;
    a.setData(reinterpret_cast<const u8*>("hello"), 5);
    ProgressMonitor pm(nullptr, 100);
    RecordingLog log;
    ASSERT_TRUE(a.writeToFile(false, dir.file("out.txt").c_str(), &log, &pm));
    EXPECT_EQ(readFileBytes(dir.file("out.txt")), "hello");
    EXPECT_EQ(pm.getAmountConsumed(), 5u);
    // The failed write still consumes its 5 units, which brings the amount to 10. Progress moves
    // on by the size of the data whether or not the file could be made.
    EXPECT_FALSE(a.writeToFile(false, dir.file("no/such/dir/x").c_str(), &log, &pm));
    EXPECT_EQ(pm.getAmountConsumed(), 10u);
    AltData empty;
    // Neither data nor a monitor is required: the call succeeds and leaves an empty file.
    ASSERT_TRUE(empty.writeToFile(false, dir.file("empty").c_str(), &log, nullptr));
    EXPECT_EQ(readFileBytes(dir.file("empty")), "");
}

} // namespace
