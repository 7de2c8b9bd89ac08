// DataBuffer: whole-file loads, head and length-prefixed loads, and saves.
//
// Every load frees the old contents first and reads the file with one loop over short reads. A
// block is sized from the file's own size, so no number read from a file decides an allocation
// larger than the file.

#include <varnock/foundation/DataBuffer.h>

#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/PosixFile.h>

#include <cstring>
#include <string>

namespace varnock {

namespace {

// Length-prefixed files: a little-endian u32 that counts the header block including itself, the
// header bytes, then the data to the end of the file.
constexpr u32 HEADER_LENGTH_SIZE = 4;
constexpr u32 MIN_HEADER_LENGTH = 5;
// Zero bytes kept after loaded data, so that text loaded into a byte buffer can be read as a
// NUL-terminated string.
constexpr u32 LOAD_SLACK = 4;

int openAnsiForRead(const char* ansiPath, LogBase* log)
{
    XString path;
    path.setFromAnsi(ansiPath);
    return FileSys::openFileForRead(path, log);
}

int openWideForRead(const char16_t* widePath, LogBase* log)
{
    XString path;
    path.setFromUnicode(widePath);
    return FileSys::openFileForRead(path, log);
}

// The size of the open file; false (logged) when it cannot be had or does not fit a buffer.
bool sizeOfOpenFile(const ScopedFileHandle& file, u32* size, LogBase* log)
{
    PosixFileStat st;
    if (!posixStatHandle(file.fd(), &st)) {
        logLastSystemError(log);
        return false;
    }
    if (st.size > u64(0xFFFFFFFFu - LOAD_SLACK)) {
        if (log) {
            log->logError("File is too large to load into memory");
            log->logData("filesize", std::to_string(st.size).c_str());
        }
        return false;
    }
    *size = u32(st.size);
    return true;
}

// Reads n bytes at the file position; *got receives the count read.
bool readBytes(const ScopedFileHandle& file, void* into, u32 n, u32* got)
{
    size_t done = 0;
    bool ok = posixReadFully(file.fd(), into, n, &done);
    *got = u32(done);
    return ok;
}

// A file that reports size 0 (empty, or a pipe, a device or a kernel text file whose size is not
// known beforehand) is read to its end. False when that fails: *readFailed tells a failed read,
// which the caller explains, from a file too large for a buffer, which is explained here.
bool loadUnsized(const ScopedFileHandle& file, DataBuffer& buffer, u32 slack, bool* readFailed,
                 LogBase* log)
{
    if (appendRestOfFile(file.fd(), buffer, slack, readFailed)) return true;
    buffer.clearAndFree();
    if (!*readFailed && log) log->logError("File is too large to load into memory");
    return false;
}

// Gives the buffer a zeroed block of capacity bytes and the size n (n <= capacity).
bool prepareBlock(DataBuffer& buffer, u32 capacity, u32 n, LogBase* log)
{
    if (!buffer.ensureCapacity(capacity)) {
        if (log) log->logError("Out of memory");
        return false;
    }
    if (capacity) std::memset(buffer.getData2(), 0, capacity);
    buffer.setSize(n);
    return true;
}

// Gives the buffer the next n bytes of the file, in a zeroed block of capacity bytes. False when
// the block cannot be had, when the read fails (the system's text is logged, then explainFailure
// adds what it knows) or when the file ends first (shortText is logged).
template <typename Explain>
bool readBlock(const ScopedFileHandle& file, DataBuffer& buffer, u32 capacity, u32 n,
               const char* shortText, LogBase* log, Explain explainFailure)
{
    if (!prepareBlock(buffer, capacity, n, log)) return false;
    u32 got = 0;
    if (!readBytes(file, buffer.getData2(), n, &got)) {
        logLastSystemError(log);
        explainFailure();
        return false;
    }
    if (got != n) {
        if (log) log->logError(shortText);
        return false;
    }
    return true;
}

bool readBlock(const ScopedFileHandle& file, DataBuffer& buffer, u32 capacity, u32 n,
               const char* shortText, LogBase* log)
{
    return readBlock(file, buffer, capacity, n, shortText, log, [] {});
}

// Log texts are UTF-8; a name given in the ANSI code page is logged converted.
void logAnsiFileName(LogBase& log, const char* ansiPath)
{
    XString name;
    name.setFromAnsi(ansiPath);
    log.logData("filename", name.getUtf8());
}

void logCurrentDirectory(LogBase* log)
{
    XString cwd;
    FileSys::getCurrentDirX(cwd);
    log->logData("current_dir", cwd.getUtf8());
}

// Reads the length-prefixed header of an open file; on success header holds exactly the header
// bytes (it is left alone on failure), *headerLength the length field and *fileSize the file's
// size.
bool readLengthPrefixedHeader(const ScopedFileHandle& file, const char* path, int maxHeaderLength,
                              DataBuffer& header, u32* headerLength, u32* fileSize, LogBase& log)
{
    if (!sizeOfOpenFile(file, fileSize, &log)) return false;
    if (*fileSize < HEADER_LENGTH_SIZE) {
        log.logError("File is empty or too small");
        return false;
    }
    u8 field[HEADER_LENGTH_SIZE];
    u32 got = 0;
    if (!readBytes(file, field, HEADER_LENGTH_SIZE, &got) || got != HEADER_LENGTH_SIZE) {
        logLastSystemError(&log);
        return false;
    }
    u32 length =
        u32(field[0]) | (u32(field[1]) << 8) | (u32(field[2]) << 16) | (u32(field[3]) << 24);
    if (length < MIN_HEADER_LENGTH || maxHeaderLength < 0 || length > u32(maxHeaderLength)) {
        log.logError("Invalid header size");
        logAnsiFileName(log, path);
        return false;
    }
    if (length > *fileSize) {
        // A header said to be longer than the file cannot be read whole.
        log.logError("Failed to read the entire header");
        logAnsiFileName(log, path);
        return false;
    }
    DataBuffer bytes;
    u32 n = length - HEADER_LENGTH_SIZE;
    if (!prepareBlock(bytes, n, n, &log)) return false;
    if (!readBytes(file, bytes.getData2(), n, &got)) {
        logLastSystemError(&log);
        logAnsiFileName(log, path);
        return false;
    }
    if (got != n) {
        log.logError("Failed to read the entire header");
        logAnsiFileName(log, path);
        return false;
    }
    header.takeBuffer(bytes);
    *headerLength = length;
    return true;
}

} // namespace

bool DataBuffer::loadFile(const char* ansiPath, LogBase* log)
{
    clearAndFree();
    ScopedFileHandle file(openAnsiForRead(ansiPath, log));
    if (!file.isOpen()) return false;
    auto explainReadFailure = [&]() {
        if (log) {
            logAnsiFileName(*log, ansiPath);
            logCurrentDirectory(log);
        }
    };
    u32 size = 0;
    if (!sizeOfOpenFile(file, &size, log)) return false;
    if (size == 0) {
        bool failed = false;
        if (loadUnsized(file, *this, LOAD_SLACK, &failed, log)) return true;
        if (failed) {
            logLastSystemError(log);
            explainReadFailure();
        }
        return false;
    }
    return readBlock(file, *this, size + LOAD_SLACK, size, "Failed to read the entire file", log,
                     explainReadFailure);
}

bool DataBuffer::loadFileW(const char16_t* path, LogBase* log)
{
    clearAndFree();
    ScopedFileHandle file(openWideForRead(path, log));
    if (!file.isOpen()) return false;
    u32 size = 0;
    if (!sizeOfOpenFile(file, &size, log)) return false;
    if (size == 0) {
        bool failed = false;
        if (loadUnsized(file, *this, 0, &failed, log)) return true;
        if (failed) logLastSystemError(log);
        return false;
    }
    return readBlock(file, *this, size, size, "Failed to read the entire file", log);
}

bool DataBuffer::loadFileUtf8(const char* utf8Path, LogBase* log)
{
    XString path;
    path.setFromUtf8(utf8Path);
    if (path.isEmpty() || path.isAnsiExact()) return loadFile(path.getAnsi(), log);
    return loadFileW(path.getUnicode(), log);
}

bool DataBuffer::loadFileHeader(const char* ansiPath, int numBytes, LogBase* log)
{
    clearAndFree();
    if (numBytes <= 0) {
        if (log) log->logError("Cannot load file header, numBytes is <= 0");
        return false;
    }
    ScopedFileHandle file(openAnsiForRead(ansiPath, log));
    if (!file.isOpen()) return false;
    u32 n = u32(numBytes);
    return readBlock(file, *this, n + LOAD_SLACK, n, "Failed to read the entire header", log);
}

bool DataBuffer::loadFileWithHeader(const char* ansiPath, DataBuffer& header, int maxHeaderLength,
                                    LogBase* log)
{
    LogNull quiet;
    LogBase& out = log ? *log : quiet;
    clearAndFree();
    ScopedFileHandle file(openAnsiForRead(ansiPath, &out));
    if (!file.isOpen()) return false;
    u32 headerLength = 0;
    u32 fileSize = 0;
    if (!readLengthPrefixedHeader(file, ansiPath, maxHeaderLength, header, &headerLength, &fileSize,
                                  out)) {
        return false;
    }
    u32 n = fileSize - headerLength;
    return readBlock(file, *this, n + LOAD_SLACK, n, "Failed to read the entire file", &out,
                     [&] { logAnsiFileName(out, ansiPath); });
}

bool DataBuffer::loadFileHeaderOnly(const char* ansiPath, int maxHeaderLength, LogBase* log)
{
    LogNull quiet;
    LogBase& out = log ? *log : quiet;
    clearAndFree();
    ScopedFileHandle file(openAnsiForRead(ansiPath, &out));
    if (!file.isOpen()) return false;
    u32 headerLength = 0;
    u32 fileSize = 0;
    return readLengthPrefixedHeader(file, ansiPath, maxHeaderLength, *this, &headerLength,
                                    &fileSize, out);
}

bool DataBuffer::saveToFile(const char* ansiPath, LogBase* log) const
{
    return FileSys::writeEntireFileAnsi(ansiPath, m_data, m_size, log);
}

bool DataBuffer::saveToFileUtf8(const char* utf8Path, LogBase* log) const
{
    return FileSys::writeEntireFileUtf8(utf8Path, m_data, m_size, log);
}

} // namespace varnock
