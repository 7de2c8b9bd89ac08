#pragma once
// DeferredLog: a log that keeps what it is told, in order, to be handed to a real log later or
// not at all. The Zip writer's worker threads log into one each, replayed in list order by the
// writing thread; extraction logs each entry into one and decides afterwards how much of it the
// object's log gets (a wrong password fails every entry the same way, and the log says it once).

#include <varnock/foundation/LogBase.h>

#include <string>
#include <vector>

namespace varnock {

class DeferredLog : public LogBase {
public:
    bool logError(const char* text) override;
    bool logInfo(const char* text) override;
    bool logRaw(const char* text) override;
    bool enterContext(const char* name, bool flag) override;
    bool leaveContext() override;
    bool logData(const char* name, const char* value) override;
    bool logDataLong(const char* name, s32 value) override;
    bool clearLog() override;

    // Tells the log everything kept, in order.
    void replayInto(LogBase& log) const;
    // The first error text kept, "" when none.
    const char* firstError() const;
    bool empty() const { return m_lines.empty(); }

private:
    enum class Kind { Error, Info, Raw, Enter, EnterFlagged, Leave, Data, DataLong };
    struct Line {
        Kind kind;
        std::string a;
        std::string b;
        s32 n = 0;
    };
    bool keep(Kind kind, const char* a, const char* b = "", s32 n = 0);

    std::vector<Line> m_lines;
};

} // namespace varnock
