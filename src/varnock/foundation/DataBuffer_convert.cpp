#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/EncodingConvert.h>

namespace varnock {

void DataBuffer::utf16ToUtf8(StringBuffer& out) const
{
    out.clear();
    if (m_size == 0) return;
    constexpr int kCodePageUtf16 = 1200;
    constexpr int kCodePageUtf8 = 65001;
    DataBuffer converted;
    EncodingConvert converter;
    converter.convert(kCodePageUtf16, kCodePageUtf8, m_data, m_size, converted);
    out.appendData(converted);
}

} // namespace varnock
