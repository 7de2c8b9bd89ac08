#pragma once
// A log that keeps each line it is given, for tests that check what a call logged.

#include <varnock/foundation/LogBase.h>

#include <string>
#include <vector>

namespace varnock_test {

// Keeps every line as "E:text" (error), "I:text" (information) or "name=value" (data).
class RecordingLog : public varnock::LogBase {
public:
    bool logError(const char* text) override;
    bool logInfo(const char* text) override;
    bool logData(const char* name, const char* value) override;
    // Kept as "name=number".
    bool logDataLong(const char* name, varnock::s32 value) override;

    // True when a line is exactly line, or begins with prefix.
    bool has(const std::string& line) const;
    bool hasPrefix(const std::string& prefix) const;
    // Every line, each ended by "\n", for failure messages.
    std::string all() const;

    std::vector<std::string> lines;
};

} // namespace varnock_test
