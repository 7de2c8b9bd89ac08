// DataBuffer: the member that runs the charset engine.

#include <varnock/foundation/DataBuffer.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/EncodingConvert.h>

namespace varnock {

using namespace codepage;

void DataBuffer::utf16ToUtf8(StringBuffer& out) const
{
    out.clear();
    if (m_size == 0) return;
    DataBuffer converted;
    EncodingConvert converter;
    converter.convert(kUtf16Le, kUtf8, m_data, m_size, converted);
    out.appendData(converted);
}

} // namespace varnock
