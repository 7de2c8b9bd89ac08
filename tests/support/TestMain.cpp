#include <gtest/gtest.h>

#include <cstdlib>

// Every test program starts from the same environment, whatever the shell had: a fixed time zone
// and the default code pages, so results do not depend on the machine.
int main(int argc, char** argv)
{
    setenv("TZ", "Europe/Berlin", 0);
    setenv("VARNOCK_ANSI_CODEPAGE", "1252", 0);
    setenv("VARNOCK_OEM_CODEPAGE", "437", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
