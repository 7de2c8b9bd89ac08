#pragma once
// What a directory holds, as tests compare it after an extraction: links are listed as names,
// never followed.

#include <string>
#include <vector>

namespace varnock_test {

// The names directly in dir, sorted ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> namesIn(const std::string& dir);
// Every path beneath dir relative to it, sorted, each directory with a trailing "/".
std::vector<std::string> treeOf(const std::string& dir);

} // namespace varnock_test
