#include <varnock/net/SecurityCredentials.h>

#include <varnock/net/SecurityContext.h>

namespace varnock {

SecurityCredentials::~SecurityCredentials() = default;

} // namespace varnock
