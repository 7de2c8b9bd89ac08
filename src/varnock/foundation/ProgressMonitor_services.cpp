#include <varnock/foundation/ProgressMonitor.h>

namespace varnock {

void ProgressMonitor::consumeProgress(u32 n, bool& abort)
{
    consumeProgress(n, &abort);
}

} // namespace varnock
