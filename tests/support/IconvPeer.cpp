#include "support/IconvPeer.h"

namespace varnock_test {

bool iconvPeer(const TempDir& dir, const std::string& from, const std::string& to,
               const std::string& in, std::string& out)
{
    writeFileBytes(dir.file("in"), in);
    int rc = runCommand("iconv -f " + from + " -t " + to + " " + dir.file("in") + " > " +
                        dir.file("out") + " 2>/dev/null");
    out = readFileBytes(dir.file("out"));
    return rc == 0;
}

} // namespace varnock_test
