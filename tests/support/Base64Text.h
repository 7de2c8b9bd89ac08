#pragma once
// Base64 on one line, for the tokens of scripted login exchanges and for reading what a client
// sent.

#include <string>

namespace varnock_test {

// The bytes as Base64 without line breaks.
std::string base64Text(const std::string& bytes);

// The bytes the Base64 text stands for (what the decoder makes of it; empty when nothing).
std::string bytesFromBase64(const std::string& text);

} // namespace varnock_test
