#pragma once
// Opens an archive into an archive object's entry list the way an open does (the decryption
// settings snapshot, the opened path or the bytes in memory, one mapped entry per member), for
// the tests of the operations that work on the list.

#include <varnock/zip/ClsZip2.h>

#include <string>

namespace varnock_test {

// Replaces nothing: the members are appended to the list. False when the walk fails.
bool openArchiveFile(varnock::ClsZip2& zip, const std::string& path);
bool openArchiveBytes(varnock::ClsZip2& zip, const std::string& bytes);

} // namespace varnock_test
