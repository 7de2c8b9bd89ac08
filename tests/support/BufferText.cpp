#include "support/BufferText.h"

namespace varnock_test {

std::string bytesOf(const varnock::DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

varnock::DataBuffer bufferOf(const std::string& s)
{
    varnock::DataBuffer b;
    b.append(s.data(), varnock::u32(s.size()));
    return b;
}

varnock::XString xstr(const std::string& utf8)
{
    varnock::XString x;
    x.setFromUtf8(utf8.c_str());
    return x;
}

} // namespace varnock_test
