#include <varnock/foundation/CorruptObjectTrap.h>

#include <cstdio>
#include <cstdlib>

namespace varnock {

void corruptObjectTrap(const char* objectKind)
{
    std::fprintf(stderr, "corrupt object: %s\n", objectKind ? objectKind : "(unknown)");
    std::fflush(stderr);
    std::abort();
}

} // namespace varnock
