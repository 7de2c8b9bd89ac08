#pragma once
// The system's iconv program as a conversion peer.

#include "support/TestEnv.h"

#include <string>

namespace varnock_test {

// Runs iconv -f from -t to over the bytes of in, through files in dir; out receives what iconv
// wrote. False when iconv refuses the bytes.
bool iconvPeer(const TempDir& dir, const std::string& from, const std::string& to,
               const std::string& in, std::string& out);
// The same with iconv -c: what iconv cannot convert is left out, and the exit status (which says
// that something was) is ignored.
void iconvPeerDropping(const TempDir& dir, const std::string& from, const std::string& to,
                       const std::string& in, std::string& out);

} // namespace varnock_test
