// StagedOutput: the output file of a call that writes a name the caller gives. A FIFO another user
// planted under that name in a sticky, world-writable directory (a private stand-in for /tmp)
// is never written, and the call's log says which name was refused and why.

#include <varnock/foundation/StagedOutput.h>

#include "support/RecordingLog.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::TempDir;

namespace {

TEST(StagedOutput, APlantedFifoIsRefusedWithTheReasonLogged)
{
    TempDir dir;
    const std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string fifo = shared + "/secret.gz";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(chown(fifo.c_str(), 65534, 65534), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    StagedOutput out;
    RecordingLog log;
    EXPECT_FALSE(out.open(fifo.c_str(), true, "Failed to open the output file", log));
    EXPECT_EQ(out.fd(), -1);
    EXPECT_EQ(out.output(), nullptr);
    EXPECT_EQ(log.lines.size(), 3u) << log.all();
    EXPECT_TRUE(log.has("E:Failed to open the output file")) << log.all();
    EXPECT_TRUE(log.has("filename=" + fifo)) << log.all();
    EXPECT_TRUE(log.hasPrefix("E:Refused: " + fifo +
                              " is a FIFO or device of another user (uid "
                              "65534) in a sticky, world-writable directory"))
        << log.all();
    char got[8];
    EXPECT_EQ(read(reader, got, sizeof got), 0) << "the FIFO received data";
    close(reader);
}

} // namespace
