/*
 * Moves bytes from a source to an output in two ways. Deflate, copy and decryption each wrap a
 * single stage and pass it through runStages, which picks the sink, to runChain, which connects
 * and runs everything; the CRC and byte counts are then read from the stage. Inflating skips the
 * stages and drives the decoder in a loop of its own, so that it can stop at the end of the
 * deflate stream and keep the input behind it. Sources, sinks and stages made here live only for
 * one call.
 */
#include <varnock/zip/PipelineHelp.h>

#include <varnock/foundation/CrcProcessor.h>
#include <varnock/foundation/DataPipeline.h>
#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/FileDataSource.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/NullDataSink.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/zip/DeflateProcessor.h>
#include <varnock/zip/ZipDecodeProcessor.h>
#include <varnock/zip/codecs/InflateCore.h>

#include <memory>

namespace varnock {

namespace {

// Reads that hand out nothing without the source ending, in a row, after which it counts as
// stalled (a source must make progress or end).
constexpr u32 kMaxEmptyReads = 1000;

// Callers hand their optional result places straight through, so each one may be null.
void zero(u32* a, u32* b = nullptr, u32* c = nullptr)
{
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
}

} // namespace

PipelineHelp::PipelineHelp() = default;
PipelineHelp::~PipelineHelp() = default;

// ---- Chains

bool PipelineHelp::runChain(DataSource* src, DataProcessor* const* stages, u32 count,
                            DataSink* sink, Report report)
{
    if (count == 0 || src == nullptr || sink == nullptr) return false;
    // Only the first stage pulls from a source and needs an input block; the later ones are fed by
    // the stage before them.
    if (stages[0]->allocInputBuffer(DataProcessor::kInputBlockSize) == nullptr) return false;
    stages[0]->setSource(src);
    DataPipeline pipeline;
    for (u32 i = 0; i < count; ++i) {
        stages[i]->copyFrom(*this);
        // A stage may come with a source from earlier use, which is cleared because its input now
        // arrives through its sink side.
        if (i > 0) stages[i]->setSource(nullptr);
        // With two stages, the first writes into the second and the second into the final sink.
        stages[i]->setSink(i + 1 < count ? static_cast<DataSink*>(stages[i + 1]) : sink);
        pipeline.addProcessor(stages[i]);
    }
    if (report == Report::SourceBytes && m_monitor != nullptr) src->setProgressMonitor(m_monitor);
    if (report == Report::OutputBytes) sink->setProgressMonitor(m_monitor);
    const bool ok = pipeline.run(m_monitor);
    // The source can belong to the caller and outlive this run, so the monitor is detached whether
    // or not the run succeeded. The sink is a local of runStages and needs no such step.
    if (report == Report::SourceBytes && m_monitor != nullptr) src->setProgressMonitor(nullptr);
    return ok;
}

bool PipelineHelp::runStages(DataSource* src, DataProcessor* const* stages, u32 count, Output* out,
                             Report report)
{
    // Without an output the whole chain still runs, so the stage's CRC and counts are as valid as
    // with one.
    if (out == nullptr) {
        NullDataSink sink;
        return runChain(src, stages, count, &sink, report);
    }
    FileDataSink sink;
    sink.setOutput(out);
    // A finished run is not proof that the output took everything, so the sink is asked as well.
    return runChain(src, stages, count, &sink, report) && !sink.writeFailed();
}

// ---- Deflate

bool PipelineHelp::deflateInto(DataSource* src, Output* out, Report report, u32* crc,
                               u32* compressed, u32* uncompressed, int level)
{
    DeflateProcessor stage(level);
    DataProcessor* stages[] = {&stage};
    // A failed run may have stopped halfway, so its partial CRC and counts are replaced by zeros.
    if (!runStages(src, stages, 1, out, report)) {
        zero(crc, compressed, uncompressed);
        return false;
    }
    if (crc) *crc = stage.getCrc();
    if (compressed) *compressed = stage.getBytesOut();
    if (uncompressed) *uncompressed = stage.getNumBytesWritten();
    return true;
}

bool PipelineHelp::deflateFile(int handle, Output* out, u32* crc, u32* compressed,
                               u32* uncompressed, int level)
{
    // Refused before any stage exists, which is why the result places keep their old values here.
    if (handle == kInvalidFileHandle || out == nullptr) return false;
    FileDataSource src;
    src.setHandle(handle);
    return deflateInto(&src, out, Report::SourceBytes, crc, compressed, uncompressed, level);
}

bool PipelineHelp::deflateMemory(const u8* data, u32 len, Output* out, u32* crc, u32* compressed,
                                 u32* uncompressed, int level)
{
    // A null pointer is refused even when len is 0; an empty block needs a non-null address.
    if (data == nullptr || out == nullptr) return false;
    MemoryDataSource src;
    src.initSource(data, len);
    return deflateInto(&src, out, Report::SourceBytes, crc, compressed, uncompressed, level);
}

bool PipelineHelp::deflateSource(DataSource* src, Output* out, u32* crc, u32* compressed,
                                 u32* uncompressed, int level)
{
    return deflateInto(src, out, Report::SourceBytes, crc, compressed, uncompressed, level);
}

bool PipelineHelp::crcByDeflatingFile(int handle, u32* crc, int level)
{
    if (handle == kInvalidFileHandle) return false;
    FileDataSource src;
    src.setHandle(handle);
    // The null output makes runStages drop the compressed bytes. The data is still deflated in
    // full, so the level affects the time taken but not the CRC.
    return deflateInto(&src, nullptr, Report::Nothing, crc, nullptr, nullptr, level);
}

bool PipelineHelp::crcByDeflatingMemory(const u8* data, u32 len, u32* crc, int level)
{
    if (data == nullptr) return false;
    MemoryDataSource src;
    src.initSource(data, len);
    return deflateInto(&src, nullptr, Report::Nothing, crc, nullptr, nullptr, level);
}

// ---- Traditional decryption

bool PipelineHelp::decryptSource(DataSource* src, Output* out, PwdProtect* decryptor)
{
    // Nothing here prepares the decryptor: it must arrive ready for use and stay alive until the
    // call returns.
    if (out == nullptr || decryptor == nullptr) return false;
    ZipDecodeProcessor stage;
    stage.setDecryptor(decryptor);
    DataProcessor* stages[] = {&stage};
    return runStages(src, stages, 1, out, Report::Nothing);
}

bool PipelineHelp::decryptMemory(const u8* data, u32 len, Output* out, PwdProtect* decryptor)
{
    if (data == nullptr || out == nullptr || decryptor == nullptr) return false;
    MemoryDataSource src;
    src.initSource(data, len);
    ZipDecodeProcessor stage;
    stage.setDecryptor(decryptor);
    DataProcessor* stages[] = {&stage};
    return runStages(&src, stages, 1, out, Report::SourceBytes);
}

// ---- Copy

bool PipelineHelp::copyInto(DataSource* src, Output* out, Report report, u32* crc, u32* size)
{
    // The CRC is taken while the bytes pass through, so copying and checking need one read of the
    // source.
    CrcProcessor stage;
    DataProcessor* stages[] = {&stage};
    if (!runStages(src, stages, 1, out, report)) {
        zero(crc, size);
        return false;
    }
    if (crc) *crc = stage.getCrc();
    if (size) *size = stage.getBytesIn();
    return true;
}

bool PipelineHelp::copyFile(int handle, Output* out, u32* crc, u32* size)
{
    if (handle == kInvalidFileHandle || out == nullptr) return false;
    FileDataSource src;
    src.setHandle(handle);
    return copyInto(&src, out, Report::SourceBytes, crc, size);
}

bool PipelineHelp::copyMemory(const u8* data, u32 len, Output* out, u32* crc)
{
    if (data == nullptr || out == nullptr) return false;
    MemoryDataSource src;
    src.initSource(data, len);
    // No size is handed back, since the caller already knows len.
    return copyInto(&src, out, Report::SourceBytes, crc, nullptr);
}

bool PipelineHelp::copySource(DataSource* src, Output* out, u32* crc, u32* size)
{
    // runStages would accept a null output and report success with the bytes dropped, so a copy
    // has to refuse it first.
    if (out == nullptr) return false;
    return copyInto(src, out, Report::SourceBytes, crc, size);
}

// ---- Inflate

bool PipelineHelp::inflate(DataSource* src, const u8* data, u32 len, Output* out,
                           InflateOutcome* outcome)
{
    InflateOutcome local;
    InflateOutcome& r = outcome != nullptr ? *outcome : local;
    // Clears an outcome the caller uses again, so that counts and unused bytes of an earlier call
    // do not remain.
    r = InflateOutcome();
    FileDataSink sink;
    sink.setOutput(out);
    sink.setProgressMonitor(m_monitor);

    InflateCore core(InflateCore::OutputMode::Window);
    std::unique_ptr<u8[]> input;
    // Size of the piece handed over last; it locates the unused bytes once the stream has ended.
    u32 lastPiece = 0;
    if (src == nullptr) {
        core.setInput(data, len);
        r.bytesIn = len;
        lastPiece = len;
    } else {
        input.reset(new u8[kInflateInputSize]);
    }
    DecodeStatus st = DecodeStatus::NeedInput;
    u32 emptyReads = 0;
    for (;;) {
        st = core.run();
        // Output is drained before the status is looked at: the last bytes can come together with
        // Ok, and a full window must be emptied before the decoder can go on.
        while (core.pendingSize() > 0) {
            const size_t pending = core.pendingSize();
            const u32 n = pending > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(pending);
            if (!sink.writeBytes(core.pendingData(), n)) {
                r.writeFailed = true;
                st = DecodeStatus::StreamFailed;
                break;
            }
            core.takePending(n);
            r.bytesOut += n;
        }
        // The break above leaves only the inner loop; this one ends decoding.
        if (r.writeFailed) break;
        if (m_monitor != nullptr && m_monitor->isAborted()) {
            st = DecodeStatus::StreamFailed;
            break;
        }
        // The window was full and is now empty, so the decoder runs again on the input it still
        // holds.
        if (st == DecodeStatus::NeedOutput) continue;
        if (st != DecodeStatus::NeedInput) break;
        // Memory was handed over whole, so a request for more means that the data is used up. The
        // decoder then decides how the stream ended.
        if (src == nullptr || src->endOfStream()) {
            st = core.endOfInput();
            break;
        }
        u32 got = 0;
        if (!src->readBytes(input.get(), kInflateInputSize, &got)) {
            // A read that fails at the end of the source counts as end of input, not as a read
            // error.
            if (src->endOfStream()) {
                st = core.endOfInput();
            } else {
                st = DecodeStatus::StreamFailed;
            }
            break;
        }
        // An empty read is tried again, but the 1000th in a row fails the call, so a stalled
        // source cannot loop forever. A read that brings bytes restarts the count.
        if (got == 0) {
            if (++emptyReads >= kMaxEmptyReads) {
                st = DecodeStatus::StreamFailed;
                break;
            }
            continue;
        }
        emptyReads = 0;
        // Keeps the length within the block, whatever the source reports, since both the decoder
        // and the unused bytes rely on it.
        if (got > kInflateInputSize) got = kInflateInputSize;
        // The block can be overwritten by each read because the decoder asks for input only when
        // it has finished the previous piece.
        core.setInput(input.get(), got);
        r.bytesIn += got;
        lastPiece = got;
    }
    r.status = st;
    // Output written before a failure stays written; bytesOut tells how much that was.
    if (st != DecodeStatus::Ok) return false;
    // After the final block, the bytes not part of the stream end the last piece handed over.
    size_t unused = core.unusedInput();
    // Only the last piece is still in memory, so no more than that can be handed back. With a last
    // piece of 262144 bytes and 8 unused, the copy starts at offset 262136.
    if (unused > lastPiece) unused = lastPiece;
    const u8* base = src == nullptr ? data : input.get();
    if (unused > 0 && !r.unused.append(base + lastPiece - unused, u32(unused))) return false;
    return true;
}

bool PipelineHelp::inflateSource(DataSource* src, Output* out, InflateOutcome* outcome)
{
    // The check on src matters beyond safety from null: inflate takes a null source to mean memory
    // input.
    if (src == nullptr || out == nullptr) return false;
    return inflate(src, nullptr, 0, out, outcome);
}

bool PipelineHelp::inflateMemory(const u8* data, u32 len, Output* out, InflateOutcome* outcome)
{
    if (data == nullptr || out == nullptr) return false;
    return inflate(nullptr, data, len, out, outcome);
}

bool PipelineHelp::inflateSource(DataSource* src, Output* out)
{
    return inflateSource(src, out, nullptr);
}

bool PipelineHelp::inflateMemory(const u8* data, u32 len, Output* out)
{
    return inflateMemory(data, len, out, nullptr);
}

bool PipelineHelp::inflateFile(const char* utf8Path, Output* out)
{
    if (utf8Path == nullptr || out == nullptr) return false;
    // Messages from the file calls are discarded, so a caller learns of a failure only through the
    // result.
    LogNull quiet;
    bool sizeKnown = false;
    const u32 size = FileSys::fileSizeUtf8(utf8Path, &quiet, &sizeKnown);
    // A file of exactly 4000000 bytes, or one whose size cannot be found, is loaded whole.
    if (sizeKnown && size > kStreamInflateThreshold) {
        std::unique_ptr<FileDataSource> src(FileDataSource::createFromFile(utf8Path, &quiet));
        // If the file cannot be opened as a source, control falls through to loading it whole. A
        // failure while inflating is returned as it is, since output may already have been
        // written.
        if (src) return inflateSource(src.get(), out);
    }
    DataBuffer whole;
    if (!whole.loadFileUtf8(utf8Path, &quiet)) return false;
    return inflateMemory(whole.getDataSafe(), whole.getSize(), out);
}

} // namespace varnock
