#include <varnock/net/SecurityPackage.h>

#include <varnock/net/SecurityCredentials.h>

namespace varnock {

SecurityPackage::~SecurityPackage() = default;

} // namespace varnock
