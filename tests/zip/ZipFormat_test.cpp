// Zip format helpers: names written in the OEM code page when it holds them exactly and as UTF-8
// with bit 11 otherwise, read back to the same text; the extra fields the writers emit are
// recognised by the reader.

#include "support/ZipListing.h"
#include "support/ZipTestWriter.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/zip/ZipFormat.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Checks the writing half of the zip helpers against the reading half. The first test encodes each
// name, compares the bytes and the flag, then hands both to decodeName, which has to return the
// text it started from. The second puts freshly written encryption fields into a built archive and
// checks what the listing reads out of them.
TEST(ZipFormat, NamesUseTheOemPageWhenItHoldsThemAndUtf8Otherwise)
{
    struct Case {
        const char* name;
        int oem;
        std::string raw;
        bool utf8;
    };
    // The euro sign shows how the page decides: 437 lacks it, so the name becomes UTF-8 with the
    // flag set, while 1252 holds it as the single byte 0x80. When the page is UTF-8 itself, the
    // flag is set as well.
    const Case cases[] = {
        {"dir/plain.txt", codepage::kIbm437, "dir/plain.txt", false},
        {"\xC3\xBC"
         "ber.txt",
         codepage::kIbm437,
         "\x81"
         "ber.txt",
         false},
        {"\xCE\xA9"
         "mega",
         codepage::kIbm437,
         "\xEA"
         "mega",
         false},
        {"\xE2\x82\xAC"
         "uro",
         codepage::kIbm437,
         "\xE2\x82\xAC"
         "uro",
         true},
        {"\xE2\x82\xAC"
         "uro",
         codepage::kWindows1252,
         "\x80"
         "uro",
         false},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 850, "\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
        {"\xC3\xBC", codepage::kUtf8, "\xC3\xBC", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out;
        bool utf8 = false;
        ASSERT_TRUE(zipformat::encodeName(StringBuffer(c.name), c.oem, out, &utf8));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), c.raw);
        EXPECT_EQ(utf8, c.utf8);
        StringBuffer back;
        zipformat::decodeName(out.getData2(), out.getSize(), utf8 ? zipformat::kFlagUtf8 : 0, false,
                              c.oem, back);
        EXPECT_STREQ(back.getString(), c.name);
    }
    DataBuffer out;
    bool utf8 = false;
    // The name length in a zip header is a 16-bit field, at most 65535, so a name of 70000 bytes
    // has to be refused.
    EXPECT_FALSE(zipformat::encodeName(StringBuffer(std::string(70000, 'a').c_str()),
                                       codepage::kIbm437, out, &utf8));
}

TEST(ZipFormat, WrittenEncryptionFieldsAreRecognisedByTheReader)
{
    ZipTestArchive a;
    u8 aes[zipformat::kAesFieldSize];
    zipformat::writeAesField(aes, 256, 8);
    a.members.push_back(storedMember("aes", std::string(40, 'a')));
    // Method 99 marks WinZip AES. The real method, 8, stands in the extra field, and getMethod has
    // to return that one. The content stays plain, as only the listing is checked.
    a.members[0].method = 99;
    a.members[0].flags = 1;
    a.members[0].localExtra.assign(reinterpret_cast<const char*>(aes), sizeof aes);
    u8 own[zipformat::kOwnRecordSize];
    zipformat::writeOwnEncryptionRecord(own, 3, 128);
    a.members.push_back(storedMember("own", "x"));
    a.members[1].localExtra.assign(reinterpret_cast<const char*>(own), sizeof own);
    auto l = listZipBytes(buildZip(a));
    ASSERT_TRUE(l->ok) << l->log.all();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(own), 4), "\x77\xF2\x39\xAB");
    EXPECT_EQ(l->at(0).getEncryptionKind(), 4u);
    EXPECT_EQ(l->at(0).getKeyLength(), 256u);
    EXPECT_EQ(l->at(0).getAesVendorVersion(), 2);
    EXPECT_EQ(l->at(0).getMethod(), 8);
    EXPECT_EQ(l->at(1).getEncryptionKind(), 3u);
    EXPECT_EQ(l->at(1).getKeyLength(), 128u);
}

} // namespace
