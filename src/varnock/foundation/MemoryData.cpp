#include <varnock/foundation/MemoryData.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace varnock {

} // namespace varnock
