#include <varnock/foundation/StringConsumer.h>

namespace varnock {

StringConsumer::~StringConsumer() = default;

void StringConsumer::consumeString(const char*) {}

} // namespace varnock
