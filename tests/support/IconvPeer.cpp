/*
 * Hands bytes to iconv through the files "in" and "out" in the caller's directory. Each call
 * overwrites both, so calls that share a directory must not overlap.
 */
#include "support/IconvPeer.h"

namespace varnock_test {

namespace {

int runIconv(const TempDir& dir, const std::string& options, const std::string& in,
             std::string& out)
{
    writeFileBytes(dir.file("in"), in);
    int rc = runCommand("iconv " + options + " " + dir.file("in") + " > " + dir.file("out") +
                        " 2>/dev/null");
    // Read whatever the status, because iconv -c leaves usable output even when it reports dropped
    // characters.
    out = readFileBytes(dir.file("out"));
    return rc;
}

} // namespace

bool iconvPeer(const TempDir& dir, const std::string& from, const std::string& to,
               const std::string& in, std::string& out)
{
    return runIconv(dir, "-f " + from + " -t " + to, in, out) == 0;
}

void iconvPeerDropping(const TempDir& dir, const std::string& from, const std::string& to,
                       const std::string& in, std::string& out)
{
    runIconv(dir, "-c -f " + from + " -t " + to, in, out);
}

} // namespace varnock_test
