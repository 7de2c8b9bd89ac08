// The Crypt facade on inputs of 2^28 bytes and more: encrypted, decrypted, encoded and hashed
// whole, never an empty result reported as success.

#include <varnock/crypto/ClsCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/OpenSslLibrary.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

using namespace varnock;

namespace {

// This is 268435472 bytes, a multiple of 16, so the padded ciphertext must be exactly one block
// longer than the input.
constexpr u32 kSize = (1u << 28) + 16;

void fill(DataBuffer& data)
{
    // The bytes are written through the raw pointer, so the capacity must be there first; the size
    // is set once they are filled in.
    ASSERT_TRUE(data.ensureCapacity(kSize));
    u8* p = data.getData2();
    // The xorshift state must not start at zero, because shifts and XORs would keep it zero and
    // fill the buffer with zeros.
    u32 x = 2463534242u;
    for (u32 i = 0; i < kSize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = u8(x);
    }
    data.setSize(kSize);
}

TEST(ClsCryptLarge, BuffersOf256MiBRoundTripAndHash)
{
    ASSERT_TRUE(ensureOpenSsl());
    DataBuffer data;
    fill(data);
    ClsCrypt crypt;
    XString password;
    password.setFromUtf8("large");
    crypt.SetSecretKeyViaPassPhraseX(password);
    DataBuffer enc;
    ASSERT_TRUE(crypt.EncryptBytes(data, enc));
    ASSERT_EQ(enc.getSize(), kSize + 16);
    DataBuffer dec;
    ASSERT_TRUE(crypt.DecryptBytes(enc, dec));
    ASSERT_EQ(dec.getSize(), kSize);
    EXPECT_EQ(std::memcmp(dec.getData2(), data.getData2(), kSize), 0);
    // These two buffers are released before the hashing and encoding steps, as the Base64 text and
    // its decoded copy need over 600 MB more.
    enc.clearAndFree();
    dec.clearAndFree();

    XString sha = password;
    sha.setFromUtf8("sha256");
    ASSERT_TRUE(crypt.put_HashAlgorithmX(sha));
    DataBuffer digest;
    ASSERT_TRUE(crypt.HashBytes(data, digest));
    unsigned char theirs[32];
    unsigned int n = 0;
    ASSERT_EQ(EVP_Digest(data.getData2(), kSize, theirs, &n, EVP_sha256(), nullptr), 1);
    ASSERT_EQ(digest.getSize(), 32u);
    EXPECT_EQ(std::memcmp(digest.getData2(), theirs, 32), 0);

    XString none = password, encoded;
    none.setFromUtf8("none");
    ASSERT_TRUE(crypt.put_CryptAlgorithmX(none));
    ASSERT_TRUE(crypt.EncryptBytesENCX(data, encoded));
    // Base64 without line breaks has 4 characters per started group of 3 bytes: 268435474 / 3 is
    // 89478491 groups, or 357913964 characters.
    EXPECT_EQ(encoded.getSizeUtf8(), (kSize + 2) / 3 * 4);
    DataBuffer back;
    ASSERT_TRUE(crypt.DecryptBytesENCX(encoded, back));
    ASSERT_EQ(back.getSize(), kSize);
    EXPECT_EQ(std::memcmp(back.getData2(), data.getData2(), kSize), 0);
}

} // namespace
