#include <varnock/platform/LastError.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace varnock;

TEST(LastError, CodeIsPerThread)
{
    setLastError(EACCES);
    int seenByOther = -1;
    std::thread other([&] {
        seenByOther = getLastError();
        setLastError(ENOENT);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(getLastError(), EACCES);
}

TEST(LastError, TakenFromErrno)
{
    errno = EPIPE;
    EXPECT_EQ(setLastErrorFromErrno(), EPIPE);
    EXPECT_EQ(getLastError(), EPIPE);
}

TEST(LastError, TextsComeFromTheSystem)
{
    EXPECT_EQ(lastErrorText(ENOENT), "No such file or directory");
    EXPECT_NE(lastErrorText(EACCES), lastErrorText(ENOENT));
    // An unknown code still gets a text that names it, and errno is left alone.
    errno = EINTR;
    EXPECT_NE(lastErrorText(999999).find("999999"), std::string::npos);
    EXPECT_EQ(errno, EINTR);
}
