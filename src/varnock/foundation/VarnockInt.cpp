#include <varnock/foundation/VarnockInt.h>

namespace varnock {

VarnockInt::~VarnockInt() = default;

} // namespace varnock
