#include <varnock/foundation/ProgressEvent.h>

namespace varnock {

ProgressEvent::~ProgressEvent() {}

void ProgressEvent::percentDone(s32, bool*) {}

void ProgressEvent::abortCheck(bool*) {}

} // namespace varnock
