/*
 * ZipCryptParams is checked as a plain holder of encryption settings that starts out zeroed and
 * copies completely. The second test looks at the password buffer's memory itself, because
 * replaced or wiped passwords must not stay readable there.
 */
#include <varnock/foundation/ZipCryptParams.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

TEST(ZipCryptParams, StartsEmptyAndCopies)
{
    ZipCryptParams p;
    EXPECT_EQ(p.encryption, 0u);
    EXPECT_EQ(p.encryptKeyLength, 0u);
    EXPECT_EQ(p.password.getSize(), 0u);
    EXPECT_EQ(p.passwordProtect, 0u);
    EXPECT_EQ(p.headerCheck, 0u);

    p.encryption = 4;
    p.encryptKeyLength = 256;
    p.setPassword("s3cret");
    p.passwordProtect = 1;
    p.headerCheck = 0xCAFEBABEu;

    ZipCryptParams q;
    // A longer password comes first, so the copy has to shorten the text and not just overwrite
    // its start.
    q.setPassword("a much longer password than the other one");
    q.copyFrom(p);
    EXPECT_EQ(q.encryption, 4u);
    EXPECT_EQ(q.encryptKeyLength, 256u);
    EXPECT_STREQ(q.password.getString(), "s3cret");
    EXPECT_EQ(q.passwordProtect, 1u);
    EXPECT_EQ(q.headerCheck, 0xCAFEBABEu);

    ZipCryptParams r(q);
    EXPECT_STREQ(r.password.getString(), "s3cret");
    // Copying onto itself must not clear the password before reading it.
    r.copyFrom(r);
    EXPECT_STREQ(r.password.getString(), "s3cret");
    r.setPassword(nullptr);
    EXPECT_EQ(r.password.getSize(), 0u);
}

TEST(ZipCryptParams, LetGoPasswordsLeaveNoTrace)
{
    // The whole block is zeroed, including the tail an earlier longer password left behind.
    ZipCryptParams p;
    p.setPassword("first-and-longest-password");
    p.setPassword("short");
    // Built from the capacity, not the size, so the bytes behind the terminator of "short" are
    // searched too.
    std::string block(p.password.pCharAt(0), p.password.getCapacity());
    EXPECT_EQ(block.find("longest"), std::string::npos);

    p.wipePassword();
    EXPECT_EQ(p.password.getSize(), 0u);
    const char* text = p.password.pCharAt(0);
    for (int i = 0; i < p.password.getCapacity(); ++i)
        ASSERT_EQ(text[i], 0) << i;
}
