#pragma once
// LogNull: a log that discards everything, for engines whose messages are not wanted.

#include <varnock/foundation/LogBase.h>

namespace varnock {

class LogNull : public LogBase {
public:
    ~LogNull() override = default;
};

} // namespace varnock
