#pragma once
// A log's text form as a string, for comparisons and failure messages.

#include <varnock/foundation/LogBase.h>

#include <string>

namespace varnock_test {

std::string textLogOf(varnock::LogBase& log);

} // namespace varnock_test
