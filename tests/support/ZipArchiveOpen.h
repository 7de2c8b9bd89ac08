#pragma once
// Opens an archive into an archive object with its own open operations (OpenZip for a file,
// openFromMemory for bytes), logging into its log, for the tests of what works on the list.

#include <varnock/zip/ClsZip2.h>

#include <string>

namespace varnock_test {

// False when the open fails.
bool openArchiveFile(varnock::ClsZip2& zip, const std::string& path);
bool openArchiveBytes(varnock::ClsZip2& zip, const std::string& bytes);

} // namespace varnock_test
