#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

void StringBuffer::split(char delimiter, ExtPtrArray& out, bool quotes, bool escapes) const
{
    split(out, delimiter, quotes, escapes);
}

} // namespace varnock
