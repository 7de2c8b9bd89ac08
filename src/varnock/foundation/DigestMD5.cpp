#include <varnock/foundation/DigestMD5.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

DigestMD5::~DigestMD5() = default;

void DigestMD5::digestString(const StringBuffer& text, u8 out[16])
{
    HmacMD5::md5(reinterpret_cast<const u8*>(text.getString()), text.getSize(), out);
}

void DigestMD5::digestData(const DataBuffer& data, u8 out[16])
{
    HmacMD5::md5(data.getData2(), data.getSize(), out);
}

} // namespace varnock
