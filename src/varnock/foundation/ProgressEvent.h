#pragma once
// The progress callback interface. A long operation's ProgressMonitor calls it with the whole
// percent done and, between percent reports, with periodic abort checks. A handler that sets the
// flag to true asks the operation to stop. The defaults do nothing.

#include <varnock/platform/Types.h>

namespace varnock {

class ProgressEvent {
public:
    virtual ~ProgressEvent();

    // The whole percent done grew to percent (0..100).
    virtual void percentDone(s32 percent, bool* abort);
    // A heartbeat without new percent; the handler may ask to abort.
    virtual void abortCheck(bool* abort);
};

} // namespace varnock
