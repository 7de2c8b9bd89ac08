#include <varnock/foundation/DataPipeline.h>

#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/ProgressMonitor.h>

#include <atomic>
#include <vector>

namespace varnock {

namespace {

std::atomic<u32> g_pipelineCounter{0};

// What a pass can be seen to change: counts in and out, bytes held, and the source's end.
std::vector<u64> observe(const ExtPtrArray& stages)
{
    std::vector<u64> seen;
    seen.reserve(size_t(stages.getSize()) * 4);
    for (int i = 0; i < stages.getSize(); ++i) {
        const auto* stage = static_cast<const DataProcessor*>(stages.elementAt(i));
        seen.push_back(stage->getNumBytesWritten());
        seen.push_back(stage->getNumPending());
        const DataSink* sink = stage->getSink();
        seen.push_back(sink != nullptr ? sink->getNumBytesWritten() : 0);
        seen.push_back(stage->sourceExhausted() ? 1 : 0);
    }
    return seen;
}

} // namespace

DataPipeline::DataPipeline()
{
    m_name.append("DataPipeline_");
    m_name.appendInt(int(++g_pipelineCounter));
}

DataPipeline::~DataPipeline() = default;

void DataPipeline::addProcessor(DataProcessor* stage)
{
    m_stages.appendPtr(stage);
}

bool DataPipeline::run(ProgressMonitor* monitor)
{
    const int count = m_stages.getSize();
    auto stage = [this](int i) { return static_cast<DataProcessor*>(m_stages.elementAt(i)); };
    for (int i = 0; i < count; ++i)
        stage(i)->beginProcessing();

    std::vector<u64> before = observe(m_stages);
    u32 idlePasses = 0;
    for (;;) {
        bool inputDone = count == 0;
        u64 pending = 0;
        for (int i = 0; i < count; ++i) {
            DataProcessor* p = stage(i);
            if (p->processStep() < 0) return false;
            if (monitor != nullptr && monitor->isAborted()) return false;
            if (i == 0 && p->sourceExhausted()) inputDone = true;
            pending += p->getNumPending();
        }
        if (pending == 0 && inputDone) break;

        // A chain in which nothing moves (a sink that never has room, a source that hands out
        // nothing without ending) would otherwise pump forever.
        std::vector<u64> after = observe(m_stages);
        idlePasses = after == before ? idlePasses + 1 : 0;
        if (idlePasses >= kMaxIdlePasses) return false;
        before.swap(after);
    }

    for (int i = 0; i < count; ++i)
        stage(i)->endProcessing();
    return true;
}

} // namespace varnock
