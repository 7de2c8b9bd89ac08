#include <varnock/zip/ClsGzip.h>

#include <varnock/foundation/FileDataSource.h>
#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/PushbackSource.h>
#include <varnock/foundation/StagedOutput.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/zip/Gzip.h>

#include <memory>
#include <string>

namespace varnock {

namespace {

constexpr const char* kDefaultOutputName = "ungzip.dat";

// The part of a name after its last '\', '/' or ':'.
std::string lastComponent(const char* name)
{
    const char* start = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    return start;
}

// An output that is the input would replace the data it was made from, even though it takes
// its name only at the end.
bool sameFile(const char* a, const char* b)
{
    PosixFileStat sa, sb;
    return posixStatPath(a, &sa) && posixStatPath(b, &sb) && sa.device == sb.device &&
           sa.inode == sb.inode;
}

// The output file of an uncompress or a compress (StagedOutput), which an uncompress stamps with
// the member's modification time before it takes its name.
class MemberFile {
public:
    // Opens the output; false with failText, the name and the reason logged.
    bool open(const char* utf8Path, bool mayReplace, const char* failText, LogBase& log)
    {
        return m_file.open(utf8Path, mayReplace, failText, log,
                           "A file of the name the gzip data gives exists already and is not "
                           "replaced");
    }
    Output* output() { return m_file.output(); }

    // After the member was written (ok) or not: the file takes its name, with the modification
    // time mtime (seconds since 1970, 0: none), or is removed. The result of the whole call.
    bool finish(bool ok, u32 mtime, LogBase& log)
    {
        if (ok && mtime != 0 && !m_file.inPlace()) {
            FILETIME ft;
            if (!unixSecondsToFileTime(mtime, 0, &ft) ||
                !posixSetTimesHandle(m_file.fd(), &ft, &ft))
                log.logInfo("The stored modification time could not be set on the output file");
        }
        return m_file.finish(ok, log);
    }

private:
    StagedOutput m_file;
};

constexpr const char* kCreateFailed = "Failed to create the output file";

// A memory output holds a result only when the call succeeded: the bytes of a member whose CRC or
// size turned out wrong, or of a member before a damaged one, are not handed out, whatever ended
// the call (a missing input, bad data, running out of memory).
bool emptiedOnFailure(bool ok, DataBuffer& out)
{
    if (!ok) out.clear();
    return ok;
}

} // namespace

ClsGzip::ClsGzip() = default;
ClsGzip::~ClsGzip() = default;

// ---- Writing and reading

void ClsGzip::headerFromProperties(GzipHeader& header)
{
    header = GzipHeader();
    // The format keeps a file's name without its directories.
    header.name.append(lastComponent(m_filename.getAnsi()).c_str());
    header.comment.append(m_comment.getAnsi());
    header.extra.append(m_extraData.getData2(), m_extraData.getSize());
    if (m_lastModSet) {
        const s64 seconds = systemTimeToUnixSeconds(m_lastMod);
        // MTIME holds 32 bits; a time it cannot hold is written as unknown.
        header.mtime = seconds > 0 && seconds <= 0xFFFFFFFFll ? u32(seconds) : 0;
    }
}

bool ClsGzip::writeGzip(DataSource* src, Output* out)
{
    GzipHeader header;
    headerFromProperties(header);
    return Gzip::writeMember(header, src, out, nullptr, m_log);
}

bool ClsGzip::readGzip(DataSource* src, Output* out, u32* mtime)
{
    PushbackSource input(src);
    GzipHeader header;
    if (!Gzip::readHeader(input, header, false, m_log)) return false;
    m_filename.setFromAnsi(header.name.getString());
    m_comment.setFromAnsi(header.comment.getString());
    m_extraData.clear();
    m_extraData.append(header.extra.getData2(), header.extra.getSize());
    *mtime = header.mtime;
    if (out != nullptr) return Gzip::readBody(input, out, nullptr, m_log);

    // No output given: the stored name (its last component, never "." or ".."), else the source
    // without ".gz", else a fixed name, in the current directory.
    StringBuffer name;
    if (header.name.getSize() > 0) {
        XString stored;
        stored.setFromAnsi(lastComponent(header.name.getString()).c_str());
        StringBuffer cleaned;
        LogNull quiet;
        if (stored.getSizeUtf8() > 0 &&
            FileSys::resolveBeneath("", stored.getUtf8(), cleaned, quiet))
            name.setStringSb(cleaned);
        else
            m_log.logInfo("The stored file name cannot name a file here and is not used");
    }
    const bool namedByData = name.getSize() > 0;
    if (name.getSize() == 0) {
        StringBuffer source;
        source.append(m_lastSourcePath.getUtf8());
        if (source.getSize() > 3 && (source.endsWith(".gz") || source.endsWith(".GZ"))) {
            source.shorten(3);
            name.setStringSb(source);
        }
    }
    if (name.getSize() == 0) {
        name.append(kDefaultOutputName);
        m_filename.setFromUtf8(kDefaultOutputName);
    }
    // A name that the data chose never replaces a file: hostile data could name any file of the
    // current directory.
    MemberFile file;
    if (!file.open(name.getString(), !namedByData, "Failed to open output file.", m_log))
        return false;
    m_lastOutputPath.setFromUtf8(name.getString());
    const bool ok = Gzip::readBody(input, file.output(), nullptr, m_log);
    return file.finish(ok, header.mtime, m_log);
}

void ClsGzip::takeFileTime(const char* utf8Path)
{
    FileInfo info;
    LogNull quiet;
    m_lastMod = SYSTEMTIME{};
    m_lastModSet = info.loadFileInfoUtf8(utf8Path, &quiet) &&
                   fileTimeToSystemTime(&info.lastWriteTime, &m_lastMod);
    if (!m_lastModSet) m_lastMod = SYSTEMTIME{};
}

bool ClsGzip::compressFileTo(XString& inPath, XString* outPath, Output* out)
{
    takeFileTime(inPath.getUtf8());
    std::unique_ptr<FileDataSource> src(FileDataSource::createFromFile(inPath.getUtf8(), &m_log));
    if (!src) return false;
    // A file that changes while it is read would give a member of neither its old nor its new
    // content.
    PosixFileStat before;
    const bool regular = posixStatHandle(src->getHandle(), &before) && before.isRegular;
    auto compress = [&](Output* target) {
        if (!writeGzip(src.get(), target)) return false;
        // A size of 0 is what files of the kernel's (/proc, /sys) show whatever they hold.
        if (regular && before.size != 0 && src->getByteCount() != before.size) {
            m_log.logError("The input file changed while it was read");
            m_log.logData("filename", inPath.getUtf8());
            return false;
        }
        return true;
    };
    if (outPath == nullptr) {
        m_filename.copyFromX(inPath);
        return compress(out);
    }
    if (sameFile(inPath.getUtf8(), outPath->getUtf8())) {
        m_log.logError("The input and output files are the same file");
        return false;
    }
    MemberFile file;
    if (!file.open(outPath->getUtf8(), true, kCreateFailed, m_log)) return false;
    m_filename.copyFromX(inPath);
    return file.finish(compress(file.output()), 0, m_log);
}

bool ClsGzip::uncompressTo(DataSource* src, XString& outPath)
{
    u32 mtime = 0;
    if (outPath.isEmpty()) return readGzip(src, nullptr, &mtime);
    MemberFile file;
    if (!file.open(outPath.getUtf8(), true, kCreateFailed, m_log)) return false;
    m_lastOutputPath.copyFromX(outPath);
    const bool ok = readGzip(src, file.output(), &mtime);
    return file.finish(ok, mtime, m_log);
}

bool ClsGzip::memoryToMemory(bool compress, DataBuffer& in, DataBuffer& out)
{
    // Output that replaces the input's own buffer would remove the bytes still to be read.
    DataBuffer copy;
    if (&in == &out) copy.append(in.getData2(), in.getSize());
    const DataBuffer& input = &in == &out ? copy : in;
    MemoryDataSource src;
    src.initSource(input.getData2(), input.getSize());
    out.clear();
    OutputDataBuffer o(out);
    u32 mtime = 0;
    return compress ? writeGzip(&src, &o) : readGzip(&src, &o, &mtime);
}

// ---- Public members

bool ClsGzip::CompressFile(XString& inPath, XString& outPath)
{
    CallFrame frame(*this, "CompressFile");
    return frame.run(false, [&] { return compressFileTo(inPath, &outPath, nullptr); });
}

bool ClsGzip::CompressFileToMem(XString& inPath, DataBuffer& out)
{
    CallFrame frame(*this, "CompressFileToMem");
    const bool ok = frame.run(false, [&] {
        out.clear();
        OutputDataBuffer o(out);
        return compressFileTo(inPath, nullptr, &o);
    });
    return emptiedOnFailure(ok, out);
}

bool ClsGzip::CompressMemToFile(DataBuffer& in, XString& outPath)
{
    CallFrame frame(*this, "CompressMemToFile");
    return frame.run(false, [&] {
        MemberFile file;
        if (!file.open(outPath.getUtf8(), true, kCreateFailed, m_log)) return false;
        MemoryDataSource src;
        src.initSource(in.getData2(), in.getSize());
        const bool ok = writeGzip(&src, file.output());
        return file.finish(ok, 0, m_log);
    });
}

bool ClsGzip::CompressMemory(DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "CompressMemory");
    const bool ok = frame.run(false, [&] { return memoryToMemory(true, in, out); });
    return emptiedOnFailure(ok, out);
}

bool ClsGzip::UncompressFile(XString& inPath, XString& outPath)
{
    CallFrame frame(*this, "UncompressFile");
    return frame.run(false, [&] {
        m_lastSourcePath.copyFromX(inPath);
        std::unique_ptr<FileDataSource> src(
            FileDataSource::createFromFile(inPath.getUtf8(), &m_log));
        if (!src) return false;
        if (!outPath.isEmpty() && sameFile(inPath.getUtf8(), outPath.getUtf8())) {
            m_log.logError("The input and output files are the same file");
            return false;
        }
        return uncompressTo(src.get(), outPath);
    });
}

bool ClsGzip::UncompressMemToFile(DataBuffer& in, XString& outPath)
{
    CallFrame frame(*this, "UncompressMemToFile");
    return frame.run(false, [&] {
        MemoryDataSource src;
        src.initSource(in.getData2(), in.getSize());
        return uncompressTo(&src, outPath);
    });
}

bool ClsGzip::UncompressFileToMem(XString& inPath, DataBuffer& out)
{
    CallFrame frame(*this, "UncompressFileToMem");
    const bool ok = frame.run(false, [&] {
        std::unique_ptr<FileDataSource> src(
            FileDataSource::createFromFile(inPath.getUtf8(), &m_log));
        if (!src) return false;
        out.clear();
        OutputDataBuffer o(out);
        u32 mtime = 0;
        return readGzip(src.get(), &o, &mtime);
    });
    return emptiedOnFailure(ok, out);
}

bool ClsGzip::UncompressMemory(DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "UncompressMemory");
    const bool ok = frame.run(false, [&] { return memoryToMemory(false, in, out); });
    return emptiedOnFailure(ok, out);
}

// ---- Properties

void ClsGzip::get_Filename(XString& out)
{
    runNoThrowVoid([&] { out.copyFromX(m_filename); });
}

void ClsGzip::put_Filename(XString& name)
{
    runNoThrowVoid([&] { m_filename.copyFromX(name); });
}

void ClsGzip::get_Comment(XString& out)
{
    runNoThrowVoid([&] { out.copyFromX(m_comment); });
}

void ClsGzip::put_Comment(XString& text)
{
    runNoThrowVoid([&] { m_comment.copyFromX(text); });
}

void ClsGzip::get_ExtraData(DataBuffer& out)
{
    runNoThrowVoid([&] {
        out.clear();
        out.append(m_extraData.getData2(), m_extraData.getSize());
    });
}

void ClsGzip::put_ExtraData(DataBuffer& data)
{
    runNoThrowVoid([&] {
        DataBuffer copy;
        copy.append(data.getData2(), data.getSize());
        m_extraData.takeBuffer(copy);
    });
}

void ClsGzip::get_LastMod(SYSTEMTIME& out)
{
    out = m_lastMod;
}

void ClsGzip::put_LastMod(SYSTEMTIME& time)
{
    m_lastMod = time;
    m_lastModSet = true;
}

} // namespace varnock
