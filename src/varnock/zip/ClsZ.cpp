/*
 * Moves Unix compress data in either direction between files and memory. Each public call opens a
 * CallFrame and goes to one of the private helpers, which pairs a source with an output and hands
 * both to run. From there control passes through lzwCompress or lzwUncompress to runEngine, which
 * wraps the two ends in adapters that LzwCodec reads from and writes to. One bool carries the
 * direction down from the public call, so both directions share a path. A file output must be
 * opened before the engine runs, and gets the engine's result through finish.
 */
#include <varnock/zip/ClsZ.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/FileDataSource.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/StagedOutput.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/zip/codecs/LzwCodec.h>

#include <memory>

namespace varnock {

namespace {

// Feeds the codec from a DataSource. It keeps only a reference, so the source must outlive it;
// runEngine holds both within one call.
class SourceAdapter : public LzwSource {
public:
    explicit SourceAdapter(DataSource& src) : m_src(src) {}
    bool readBytes(u8* buf, u32 max, u32& got) override
    {
        // The end of the data is true with got at 0, which keeps it apart from a failed read,
        // reported as false. got is set first so that the early return leaves no stale count.
        got = 0;
        if (m_src.endOfStream()) return true;
        return m_src.readBytes(buf, max, &got);
    }

private:
    DataSource& m_src;
};

class OutputAdapter : public LzwSink {
public:
    explicit OutputAdapter(Output& out) : m_out(out) {}
    bool writeBytes(const u8* data, u32 n) override
    {
        // A short write is a failure: with n at 4096 and 4000 accepted, the comparison is false.
        // An empty block succeeds without reaching the output.
        return n == 0 || m_out.write(data, 1, n) == n;
    }

private:
    Output& m_out;
};

// Reduces the codec's Result to 0 or -1. A null source or output is -1 with nothing logged; a null
// log only silences the reason.
int runEngine(bool compress, DataSource* src, Output* out, LogBase* log)
{
    if (src == nullptr || out == nullptr) return -1;
    SourceAdapter in(*src);
    OutputAdapter sink(*out);
    const LzwCodec::Result r =
        compress ? LzwCodec::compress(in, sink) : LzwCodec::uncompress(in, sink);
    if (r != LzwCodec::Result::Ok && log != nullptr) {
        // The compressor's two write failures keep the texts the format's tools have always
        // given: one for a full block, one for the end of the stream.
        if (compress && r == LzwCodec::Result::OutputFailed)
            log->logError("write error 0");
        else if (compress && r == LzwCodec::Result::FinalOutputFailed)
            log->logError("write error 1");
        else
            log->logError(LzwCodec::describe(r));
    }
    return r == LzwCodec::Result::Ok ? 0 : -1;
}

// An output file is written beside its name and takes it only when the data was written whole,
// so a failure leaves what the name held; a device or a FIFO is written in place (StagedOutput).
constexpr const char* kCreateFailed = "Failed to create the output file";

} // namespace

ClsZ::ClsZ() = default;
ClsZ::~ClsZ() = default;

// An exception from the engine becomes the -1 given to runNoThrow, so a caller sees one failure
// value for both kinds of failure.
int ClsZ::lzwCompress(DataSource* src, Output* out, LogBase* log)
{
    return runNoThrow(
        -1, [&] { return runEngine(true, src, out, log); },
        [log](EscapeKind kind, const char* what) { logEscape(log, kind, what); });
}

int ClsZ::lzwUncompress(DataSource* src, Output* out, LogBase* log)
{
    return runNoThrow(
        -1, [&] { return runEngine(false, src, out, log); },
        [log](EscapeKind kind, const char* what) { logEscape(log, kind, what); });
}

bool ClsZ::run(bool compress, DataSource* src, Output* out)
{
    const int r = compress ? lzwCompress(src, out, &m_log) : lzwUncompress(src, out, &m_log);
    // The codec's own reason was logged by runEngine before this, so a failed decompression leaves
    // the reason first and this general text after it.
    if (r != 0 && !compress) m_log.logError("Invalid compressed data");
    return r == 0;
}

bool ClsZ::fileToFile(bool compress, XString& inPath, XString& outPath)
{
    std::unique_ptr<FileDataSource> src(FileDataSource::createFromFile(inPath.getUtf8(), &m_log));
    if (!src) return false;
    // The output takes its name only when it is whole, but an output that is the input would
    // still replace the data it was made from.
    PosixFileStat inStat, outStat;
    // Device and inode together identify a file, so two spellings of one path or two hard links
    // are caught where comparing the paths would miss them. An output that does not exist yet
    // fails its stat, and the check is passed over.
    if (posixStatPath(inPath.getUtf8(), &inStat) && posixStatPath(outPath.getUtf8(), &outStat) &&
        inStat.device == outStat.device && inStat.inode == outStat.inode) {
        m_log.logError("The input and output files are the same file");
        return false;
    }
    StagedOutput out;
    if (!out.open(outPath.getUtf8(), true, kCreateFailed, m_log)) return false;
    // run is an argument, so it is done before finish starts; a false result is passed on as well,
    // and finish decides what becomes of the output.
    return out.finish(run(compress, src.get(), out.output()), m_log);
}

// Memory output has no staging step, so after a failure a caller must go by the return value and
// not by what out holds.
bool ClsZ::fileToMemory(bool compress, XString& inPath, DataBuffer& out)
{
    std::unique_ptr<FileDataSource> src(FileDataSource::createFromFile(inPath.getUtf8(), &m_log));
    if (!src) return false;
    OutputDataBuffer sink(out);
    return run(compress, src.get(), &sink);
}

bool ClsZ::memoryToFile(bool compress, DataBuffer& in, XString& outPath)
{
    MemoryDataSource src;
    src.initSource(in.getData2(), in.getSize());
    StagedOutput out;
    // Opened before any coding, so an output that cannot be created fails without running the
    // codec.
    if (!out.open(outPath.getUtf8(), true, kCreateFailed, m_log)) return false;
    return out.finish(run(compress, &src, out.output()), m_log);
}

bool ClsZ::memoryToMemory(bool compress, DataBuffer& in, DataBuffer& out)
{
    // Output appended to the input's own buffer would move the bytes still to be read.
    DataBuffer copy;
    // The copy is filled only when both arguments are the same object. The result still goes
    // behind the input: a buffer of 100 bytes keeps them, and the output starts at offset 100.
    if (&in == &out && !copy.append(in.getData2(), in.getSize())) return false;
    const DataBuffer& input = &in == &out ? copy : in;
    MemoryDataSource src;
    src.initSource(input.getData2(), input.getSize());
    OutputDataBuffer sink(out);
    return run(compress, &src, &sink);
}

// This and the public methods below differ only in the helper and its flag: true compresses, false
// decompresses.
bool ClsZ::CompressFile(XString& inPath, XString& outPath)
{
    CallFrame frame(*this, "CompressFile");
    return frame.run(false, [&] { return fileToFile(true, inPath, outPath); });
}

bool ClsZ::UncompressFile(XString& inPath, XString& outPath)
{
    CallFrame frame(*this, "UncompressFile");
    return frame.run(false, [&] { return fileToFile(false, inPath, outPath); });
}

bool ClsZ::CompressFileToMem(XString& inPath, DataBuffer& out)
{
    CallFrame frame(*this, "CompressFileToMem");
    return frame.run(false, [&] { return fileToMemory(true, inPath, out); });
}

bool ClsZ::UncompressFileToMem(XString& inPath, DataBuffer& out)
{
    CallFrame frame(*this, "UncompressFileToMem");
    return frame.run(false, [&] { return fileToMemory(false, inPath, out); });
}

bool ClsZ::CompressMemToFile(DataBuffer& in, XString& outPath)
{
    CallFrame frame(*this, "CompressMemToFile");
    return frame.run(false, [&] { return memoryToFile(true, in, outPath); });
}

bool ClsZ::UncompressMemToFile(DataBuffer& in, XString& outPath)
{
    CallFrame frame(*this, "UncompressMemToFile");
    return frame.run(false, [&] { return memoryToFile(false, in, outPath); });
}

bool ClsZ::CompressMemory(DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "CompressMemory");
    return frame.run(false, [&] { return memoryToMemory(true, in, out); });
}

bool ClsZ::UncompressMemory(DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "UncompressMemory");
    return frame.run(false, [&] { return memoryToMemory(false, in, out); });
}

} // namespace varnock
