// The Email object's core: its engine and the lifetime rules every member relies on.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>

#include <gtest/gtest.h>

#include <memory>

using namespace varnock;

TEST(ClsEmail, NewObjectsAlwaysHoldAnEngine)
{
    ClsEmail fresh;
    ASSERT_NE(fresh.getEmail2(), nullptr);
    EXPECT_EQ(fresh.getEmail2()->getSourceKind(), Email2::kSourceNew);
    EXPECT_TRUE(fresh.getEmail2()->getHeader().hasField("Message-ID"));

    ClsEmail wrappedNull(static_cast<Email2*>(nullptr));
    ASSERT_NE(wrappedNull.getEmail2(), nullptr);
    EXPECT_EQ(wrappedNull.getEmail2()->getSourceKind(), Email2::kSourceNone);

    std::unique_ptr<Email2> engine = Email2::createNewEmail();
    Email2* raw = engine.get();
    ClsEmail adopted(std::move(engine));
    EXPECT_EQ(adopted.getEmail2(), raw);
}
