/*
 * Offers split with the delimiter first, handing over to the other overload.
 */
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

namespace varnock {

void StringBuffer::split(char delimiter, ExtPtrArray& out, bool quotes, bool escapes) const
{
    split(out, delimiter, quotes, escapes);
}

} // namespace varnock
