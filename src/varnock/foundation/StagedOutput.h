#pragma once
// StagedOutput: the output file of one call that writes a file a caller names, with the call's
// logging. The bytes go beside the name and take it only when the call finishes well, so a
// failure leaves whatever the name held before, and nothing but the library's own temporary file
// is ever removed; a device or a FIFO is written in place and never created, truncated or removed,
// and a name another user planted in a sticky, world-writable directory is refused with the
// reason logged (platform/StagedOutputFile.h).

#include <varnock/platform/StagedOutputFile.h>

#include <memory>

namespace varnock {

class LogBase;
class Output;
class OutputFile;

class StagedOutput {
public:
    StagedOutput();
    // Discards what was not finished.
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Opens the output for utf8Path. False with failText, ("filename", the path) and the reason
    // logged; existsText, when given, is the reason logged for a name that exists when mayReplace
    // is false.
    bool open(const char* utf8Path, bool mayReplace, const char* failText, LogBase& log,
              const char* existsText = nullptr);
    // The descriptor to write to (-1 when not open).
    int fd() const { return m_file.fd(); }
    // An Output over fd() (null when not open).
    Output* output();
    // True when the output is written in place (not a regular file).
    bool inPlace() const { return m_file.inPlace(); }

    // After the call's work: when ok the file is closed and takes its name, else it is discarded.
    // The result of the whole call: false when ok is false or the file could not be completed
    // (logged; the name then holds what it held before).
    bool finish(bool ok, LogBase& log);
    // Drops what was written (an output in place is only closed).
    void discard();

private:
    StagedOutputFile m_file;
    std::unique_ptr<OutputFile> m_out;
};

} // namespace varnock
