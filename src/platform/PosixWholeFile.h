#pragma once
// Writing a whole file in one call, for the few callers below the file layer (saving a log).
// Both '/' and '\' separate directories in the path.

#include <cstddef>

namespace varnock {

// Creates or truncates the file at utf8Path and writes the n bytes. Returns 0, or the errno of
// the step that failed (EINVAL for a null or empty path); a failed write leaves the file short.
int posixWriteWholeFile(const char* utf8Path, const void* data, size_t n);

} // namespace varnock
