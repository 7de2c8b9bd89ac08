#pragma once
// Bytes written as hexadecimal text, for comparing with peers and for failure messages.

#include <cstddef>
#include <string>

namespace varnock_test {

// Two lower-case digits a byte with nothing between them (the form of Python's bytes.hex() and
// of digest listings).
std::string hexDigits(const void* data, size_t n);
std::string hexDigits(const std::string& bytes);

// Upper-case pairs, each followed by a space, of the first max bytes ("41 42 ").
std::string hexSpaced(const std::string& bytes, size_t max = std::string::npos);

// The bytes that pairs of hexadecimal digits (either case) stand for; an odd last digit is
// passed over.
std::string bytesFromHex(const std::string& hex);

} // namespace varnock_test
