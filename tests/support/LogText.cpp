/*
 * The returned string is a copy that outlives the local StringBuffer getTextLog fills.
 */
#include "support/LogText.h"

#include <varnock/foundation/StringBuffer.h>

namespace varnock_test {

std::string textLogOf(varnock::LogBase& log)
{
    varnock::StringBuffer out;
    log.getTextLog(out);
    return out.getString();
}

} // namespace varnock_test
