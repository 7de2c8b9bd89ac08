#pragma once
// The Mime object's text forms as strings, for the Mime object's tests.

#include <string>

namespace varnock {
class ClsMime;
}

namespace varnock_test {

// The MIME text of the object's part (the call must succeed).
std::string mimeOf(varnock::ClsMime& m);
// The log of the object's last call.
std::string logOf(varnock::ClsMime& m);

} // namespace varnock_test
