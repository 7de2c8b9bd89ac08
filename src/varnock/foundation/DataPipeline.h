#pragma once
// DataPipeline: pumps bytes from the first stage's source through a chain of DataProcessor stages
// into the last stage's sink, pass after pass, until the source is exhausted and no stage holds
// anything. A failed step or an abort through the monitor ends the run with false.

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataProcessor;
class ProgressMonitor;

class DataPipeline {
public:
    // Consecutive passes in which nothing moves after which the run gives up as stalled.
    static constexpr u32 kMaxIdlePasses = 1000;

    // Named "DataPipeline_<n>" from a process-wide counter.
    DataPipeline();
    virtual ~DataPipeline();
    DataPipeline(const DataPipeline&) = delete;
    DataPipeline& operator=(const DataPipeline&) = delete;

    // Appends a stage (not owned); stages run in the order added.
    void addProcessor(DataProcessor* stage);
    int getNumProcessors() const { return m_stages.getSize(); }

    // beginProcessing on every stage, passes of processStep until the source is exhausted and
    // nothing is pending, then endProcessing on every stage: true. False at once (no
    // endProcessing) when a step fails, when monitor (may be null) reports an abort after a step,
    // or when kMaxIdlePasses passes in a row move nothing. True at once with no stage.
    bool run(ProgressMonitor* monitor);

    const char* getName() const { return m_name.getString(); }

private:
    ExtPtrArray m_stages;
    StringBuffer m_name;
};

} // namespace varnock
