#pragma once
// Test data moved between std::string and the library's buffer and string types.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <string>

namespace varnock_test {

// The bytes of a buffer, zeros included.
std::string bytesOf(const varnock::DataBuffer& b);
// A buffer holding the bytes of s.
varnock::DataBuffer bufferOf(const std::string& s);
// A string set from UTF-8 text.
varnock::XString xstr(const std::string& utf8);
// The Base64 text of the bytes, in lines with CRLF as the library writes it.
std::string base64Of(const std::string& bytes);
// The bytes of a Base64 text (a failed decode fails the running test).
std::string base64Decoded(const std::string& text);

} // namespace varnock_test
