// The serialized certificate store: certificates and their properties (the key link, the
// friendly name, properties this version does not interpret, empty values) survive a round trip
// in order; every shortened file and every malformed record is refused as a whole.

#include "support/CertFactory.h"
#include "support/CryptoEnv.h"
#include <varnock/platform/CertStoreFormat.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace varnock;
using namespace varnock_test;

namespace {

std::vector<u8> bytesOf(const std::string& s)
{
    return std::vector<u8>(s.begin(), s.end());
}

// Appends the number low byte first whatever the host's byte order: 0x01020304 is written as 04 03
// 02 01.
void putU32(std::string& out, u32 v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Puts a 32-bit length in front of the bytes, so "n" becomes 01 00 00 00 followed by the letter.
// The other builders nest this framing, which keeps the lengths right unless a case alters them on
// purpose.
std::string sized(const std::string& bytes)
{
    std::string out;
    putU32(out, static_cast<u32>(bytes.size()));
    return out + bytes;
}

std::string property(u32 id, const std::string& value)
{
    std::string out;
    putU32(out, id);
    return out + sized(value);
}

// The certificate comes first with its length, then the property count, then properties that
// property() has already framed. The count therefore starts at offset der.size() + 4, which the
// case with too high a count relies on.
std::string entry(const std::string& der, const std::vector<std::string>& properties)
{
    std::string out = sized(der);
    putU32(out, static_cast<u32>(properties.size()));
    for (const std::string& p : properties)
        out += p;
    return out;
}

// Writes the eight magic bytes, the record count at offset 8, and for each entry its kind, length
// and content. Kind 1 is the one the tests expect to be accepted.
std::string store(const std::vector<std::string>& entries, u32 kind = 1)
{
    std::string out = "VNCSTOR1";
    putU32(out, static_cast<u32>(entries.size()));
    for (const std::string& e : entries) {
        putU32(out, kind);
        out += sized(e);
    }
    return out;
}

// Builds the value of a key link property by hand. The tail lands after the last number, so a
// non-empty one leaves bytes over that belong to no field.
std::string keyProvider(const std::string& container, u32 flags, const std::string& tail = "")
{
    std::string out = sized(container) + sized("Provider");
    putU32(out, 1);
    putU32(out, flags);
    putU32(out, 2);
    return out + tail;
}

// Callers that only want the verdict pass no vector, and the certificates then go into a local one
// that is dropped.
bool decodes(const std::string& bytes, std::vector<CertContextRef>* certs = nullptr)
{
    std::vector<CertContextRef> local;
    return decodeCertStore(reinterpret_cast<const u8*>(bytes.data()), bytes.size(),
                           certs ? certs : &local);
}

class CertStoreFormatTest : public CryptoEnvTest {};

TEST_F(CertStoreFormatTest, CertificatesAndPropertiesSurviveInOrder)
{
    CertPtr a = makeCert(simpleSpec("First"));
    CertPtr b = makeCert(simpleSpec("Second"));
    CertContextRef first(contextOf(a->der));
    CertContextRef second(contextOf(b->der));
    KeyProviderInfo info;
    info.containerName = "container \xc3\xa9";
    info.providerName = "Provider";
    info.machineKeyset = true;
    info.keySpec = 2;
    // Only the first certificate gets properties. The second stays bare, so that a property
    // attached to the wrong record would be noticed.
    first.get()->setKeyProviderInfo(&info);
    first.get()->setProperty(kCertFriendlyNameProp, reinterpret_cast<const u8*>("Name"), 4);
    // The empty value is passed as a real address with length 0. After decoding, property 99 must
    // still be present with no bytes, which is different from being absent.
    static const u8 kEmpty = 0;
    first.get()->setProperty(99, &kEmpty, 0);

    std::vector<u8> bytes;
    encodeCertStore({first, second}, &bytes);
    std::vector<CertContextRef> back;
    ASSERT_TRUE(decodeCertStore(bytes.data(), bytes.size(), &back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].get()->encoded(), bytesOf(a->der));
    EXPECT_EQ(back[1].get()->encoded(), bytesOf(b->der));
    KeyProviderInfo read;
    ASSERT_TRUE(back[0].get()->getKeyProviderInfo(&read));
    EXPECT_EQ(read.containerName, info.containerName);
    EXPECT_TRUE(read.machineKeyset);
    EXPECT_EQ(read.keySpec, 2u);
    std::vector<u8> value;
    ASSERT_TRUE(back[0].get()->getProperty(kCertFriendlyNameProp, &value));
    EXPECT_EQ(value, bytesOf("Name"));
    ASSERT_TRUE(back[0].get()->getProperty(99, &value));
    EXPECT_TRUE(value.empty());
    EXPECT_FALSE(back[1].get()->getKeyProviderInfo(nullptr));
    EXPECT_TRUE(back[1].get()->propertyIds().empty());

    // Encoding the decoded list again must give identical bytes. That also covers what the single
    // checks leave out, such as the order of the properties.
    std::vector<u8> again;
    encodeCertStore(back, &again);
    EXPECT_EQ(again, bytes);
    // No bytes at all count as an empty store, and so does the magic with a zero count. The magic
    // alone is refused because its count is missing. The explicit length 12 is needed since a
    // string built from the bare literal would end at the first zero byte.
    EXPECT_TRUE(decodes(""));
    EXPECT_TRUE(decodes(std::string("VNCSTOR1\0\0\0\0", 12)));
    EXPECT_FALSE(decodes("VNCSTOR1"));

    // Every shortened form is refused as a whole.
    for (size_t n = 1; n < bytes.size(); ++n) {
        std::vector<CertContextRef> partial;
        EXPECT_FALSE(decodeCertStore(bytes.data(), n, &partial)) << n;
        EXPECT_TRUE(partial.empty());
    }
}

TEST_F(CertStoreFormatTest, MalformedRecordsMakeTheStoreCorrupt)
{
    const std::string der = makeCert(simpleSpec("Only"))->der;
    const std::string name = property(kCertFriendlyNameProp, "n");
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Several cases patch one byte of a well-formed store. Offset der.size() + 4 is the low byte
    // of the property count, so the entry claims two properties but holds one; offset 8 is the low
    // byte of the record count. The 20-byte case is magic, count 1, kind 1 and a size of
    // 0x7FFFFFFF with nothing behind it, which must be refused by comparing the size with the
    // bytes left.
    const Case cases[] = {
        {"wrong magic", "VNCSTOR2" + store({entry(der, {})}).substr(8)},
        {"unknown record kind", store({entry(der, {})}, 2)},
        {"certificate with trailing bytes", store({entry(der + "x", {})})},
        {"bytes left in the record", store({entry(der, {}) + "x"})},
        {"bytes after the last record", store({entry(der, {})}) + "x"},
        {"property given twice", store({entry(der, {name, name})})},
        {"property count too high", store({entry(der, {name}).replace(der.size() + 4, 1, "\x02")})},
        {"key link with a trailing byte",
         store({entry(der, {property(kCertKeyProviderProp, keyProvider("c", 0, "z"))})})},
        {"key link without a container",
         store({entry(der, {property(kCertKeyProviderProp, keyProvider("", 0))})})},
        {"size beyond the data", std::string("VNCSTOR1\x01\0\0\0\x01\0\0\0\xff\xff\xff\x7f", 20)},
        {"fewer records than counted", store({entry(der, {})}).replace(8, 1, "\x02")},
        {"empty certificate", store({entry("", {})})},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decodes(c.bytes)) << c.what;
    // The same builders also produce a store that is accepted, which ties the refusals above to
    // the defect in each case rather than to the framing.
    EXPECT_TRUE(decodes(
        store({entry(der, {name, property(kCertKeyProviderProp, keyProvider("c", 0x20))})})));
}

} // namespace
