#pragma once
// Runs a piece of a test in a child process without root's privileges, so that permission
// checks (a read-only directory) hold there even when the suite runs as root: the child drops to
// the user and group "nobody" (65534) when it is root, runs the body and exits with its result.

#include <functional>
#include <string>

namespace varnock_test {

// The body's result (0 for success, anything else names the failed check), or -1 when the child
// could not be made or did not exit normally. What the child uses must be reachable by "nobody":
// openForEveryone lets everyone create and remove names in a directory (a test's TempDir).
int runUnprivileged(const std::function<int()>& body);
void openForEveryone(const std::string& dir);

} // namespace varnock_test
