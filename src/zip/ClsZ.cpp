#include "zip/ClsZ.h"

#include "foundation/DataBuffer.h"
#include "foundation/DataSource.h"
#include "foundation/Output.h"
#include "foundation/XString.h"
#include "zip/codecs/LzwCodec.h"

#include <memory>

namespace varnock {

namespace {

class SourceAdapter : public LzwSource {
public:
    explicit SourceAdapter(DataSource& src) : m_src(src) {}
    bool readBytes(u8* buf, u32 max, u32& got) override
    {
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
        return n == 0 || m_out.write(data, 1, n) == n;
    }

private:
    Output& m_out;
};

int runEngine(bool compress, DataSource* src, Output* out, LogBase* log)
{
    if (src == nullptr || out == nullptr) return -1;
    SourceAdapter in(*src);
    OutputAdapter sink(*out);
    const LzwCodec::Result r =
        compress ? LzwCodec::compress(in, sink) : LzwCodec::uncompress(in, sink);
    if (r != LzwCodec::Result::Ok && log != nullptr) log->logError(LzwCodec::describe(r));
    return r == LzwCodec::Result::Ok ? 0 : -1;
}

} // namespace

ClsZ::ClsZ() = default;
ClsZ::~ClsZ() = default;

int ClsZ::lzwCompress(DataSource* src, Output* out, LogBase* log)
{
    return runEngine(true, src, out, log);
}

int ClsZ::lzwUncompress(DataSource* src, Output* out, LogBase* log)
{
    return runEngine(false, src, out, log);
}

bool ClsZ::run(bool compress, DataSource* src, Output* out)
{
    const int r = compress ? lzwCompress(src, out, &m_log) : lzwUncompress(src, out, &m_log);
    if (r != 0 && !compress) m_log.logError("Invalid compressed data");
    return r == 0;
}

bool ClsZ::CompressMemory(DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "CompressMemory");
    MemoryDataSource src;
    src.initSource(in.getData2(), in.getSize());
    OutputDataBuffer sink(out);
    return run(true, &src, &sink);
}

bool ClsZ::UncompressMemory(DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "UncompressMemory");
    MemoryDataSource src;
    src.initSource(in.getData2(), in.getSize());
    OutputDataBuffer sink(out);
    return run(false, &src, &sink);
}

} // namespace varnock
