#include <varnock/net/SecurityContext.h>

namespace varnock {

SecurityContext::~SecurityContext() = default;

SecStatus SecurityContext::complete(DataBuffer&)
{
    return secstatus::SEC_E_OK;
}

} // namespace varnock
