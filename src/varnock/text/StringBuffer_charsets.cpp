// StringBuffer: the members that run the charset engine: code-page conversions in place,
// automation strings, and text files read whole (a UTF-16 file by its byte-order mark) into a
// buffer, also from a "file:///" URL.

#include <varnock/foundation/StringBuffer.h>

#include <varnock/platform/CodePageIds.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/Bstr.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/text/EncodingConvert.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace varnock {

using namespace codepage;

namespace {

// The largest text a buffer can hold (its length is kept below 2^31).
constexpr u64 MAX_TEXT_FILE = 0x7FFFFFFFu - 8;
// Initial room beyond the file's size for a buffer created from a file.
constexpr u32 CREATE_EXTRA = 200;

// Only a URL with an empty host names a local file: "file://server/x" is no local path, and
// "file://x" is no URL of one.
const char FILE_URL_PREFIX[] = "file:///";
constexpr size_t FILE_URL_PREFIX_LEN = sizeof(FILE_URL_PREFIX) - 1;

bool startsWith(const u8* data, u32 n, const char* mark, u32 markLength)
{
    return n >= markLength && std::memcmp(data, mark, markLength) == 0;
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Runs the charset engine over n bytes and returns its output.
DataBuffer convertBytes(int from, int to, const char* text, u32 n)
{
    DataBuffer converted;
    EncodingConvert converter;
    converter.convert(from, to, reinterpret_cast<const u8*>(text), n, converted);
    return converted;
}

DataBuffer bstrToAnsi(const char16_t* bstr)
{
    DataBuffer converted;
    const u32 bytes = sysStringByteLen(bstr);
    if (bytes == 0) return converted;
    EncodingConvert converter;
    converter.convertToAnsi(kUtf16Le, reinterpret_cast<const u8*>(bstr), bytes, converted);
    return converted;
}

} // namespace

// ---- Code-page conversions

void StringBuffer::convertUtf8ToAnsi()
{
    convertToAnsi(kUtf8);
}

void StringBuffer::convertToAnsi(int fromCodePage)
{
    checkGuard();
    DataBuffer converted;
    EncodingConvert converter;
    converter.convertToAnsi(fromCodePage, reinterpret_cast<const u8*>(m_text), m_length, converted);
    clear();
    appendData(converted);
}

void StringBuffer::convertFromAnsi(int toCodePage)
{
    checkGuard();
    DataBuffer converted;
    EncodingConvert converter;
    converter.convertFromAnsi(toCodePage, reinterpret_cast<const u8*>(m_text), m_length, converted);
    clear();
    appendData(converted);
}

void StringBuffer::convertEncoding(int fromCodePage, int toCodePage)
{
    checkGuard();
    if (m_length == 0) return;
    DataBuffer converted = convertBytes(fromCodePage, toCodePage, m_text, m_length);
    clear();
    appendData(converted);
}

// ---- Automation strings

StringBuffer::StringBuffer(const char16_t* bstr)
{
    if (sysStringByteLen(bstr) == 0) {
        initEmpty(4, 200);
        return;
    }
    DataBuffer ansi = bstrToAnsi(bstr);
    initEmpty(ansi.getSize() + 5, 200);
    appendData(ansi);
}

void StringBuffer::appendBstr(const char16_t* bstr)
{
    checkGuard();
    if (!bstr) return;
    appendData(bstrToAnsi(bstr));
}

char16_t* StringBuffer::toBstr() const
{
    checkGuard();
    DataBuffer utf16;
    if (m_length != 0) {
        EncodingConvert converter;
        converter.convertFromAnsi(kUtf16Le, reinterpret_cast<const u8*>(m_text), m_length, utf16);
    }
    const u32 units = utf16.getSize() / 2;
    BSTR result = sysAllocStringLen(nullptr, units);
    if (result && units) std::memcpy(result, utf16.getData2(), units * 2);
    return result;
}

// ---- Text files

bool StringBuffer::loadFromFile(const XString& pathIn, LogBase* logIn)
{
    LogNull quiet;
    LogBase* log = logIn ? logIn : &quiet;
    XString path(pathIn);
    ScopedFileHandle file(FileSys::openFileForRead(path, log));
    if (file.fd() == kInvalidFileHandle) return false;

    PosixFileStat st;
    if (!posixStatHandle(file.fd(), &st)) {
        logLastSystemError(log);
        log->logData("filename", path.getUtf8());
        log->logError("Failed to get file size");
        return false;
    }
    auto readFailed = [&]() {
        logLastSystemError(log);
        log->logData("filename", path.getUtf8());
        log->logError("Failed to read data from file");
        return false;
    };
    auto tooLarge = [&]() {
        log->logData("filename", path.getUtf8());
        log->logError("File is too large to load as text");
        return false;
    };
    DataBuffer bytes;
    u32 size = 0;
    if (st.size == 0) {
        // Empty, or a pipe, a device or a kernel text file whose size is not known beforehand:
        // read to its end.
        bool failed = false;
        if (!appendRestOfFile(file.fd(), bytes, 0, &failed))
            return failed ? readFailed() : tooLarge();
        size = bytes.getSize();
        if (size == 0) return true;
        if (u64(size) + getSize() > MAX_TEXT_FILE) return tooLarge();
    } else {
        if (st.size > MAX_TEXT_FILE || st.size + getSize() > MAX_TEXT_FILE) return tooLarge();
        size = u32(st.size);
        if (!bytes.ensureCapacity(size)) {
            log->logError("Out of memory");
            return false;
        }
        size_t got = 0;
        if (!posixReadFully(file.fd(), bytes.getData2(), size, &got)) return readFailed();
        if (got != size) {
            log->logDataLong("filesize", s32(size));
            log->logDataLong("bytes_received", s32(got));
            log->logData("filename", path.getUtf8());
            log->logError("Failed to read the entire file");
            return false;
        }
        bytes.setSize(size);
    }

    // Only the file's own bytes are examined and converted, so text already in the buffer is
    // never reinterpreted.
    const u8* data = bytes.getData2();
    int from = 0;
    if (startsWith(data, size, "\xFF\xFE", 2)) {
        from = kUtf16Le;
    } else if (startsWith(data, size, "\xFE\xFF", 2)) {
        from = kUtf16Be;
    } else if (size > 3 && startsWith(data, size, "\xEF\xBB\xBF", 3)) {
        data += 3;
        size -= 3;
    }
    DataBuffer utf8;
    if (from != 0) {
        EncodingConvert converter;
        converter.convert(from, kUtf8, data, size, utf8);
        if (utf8.getSize() > MAX_TEXT_FILE - getSize()) {
            log->logError("File is too large to load as text");
            return false;
        }
        data = utf8.getData2();
        size = utf8.getSize();
    }
    if (size != 0 && !appendN(data, int(size))) {
        log->logError("Out of memory");
        return false;
    }
    return true;
}

void StringBuffer::pathFromFileUrl(const char* utf8Path, StringBuffer& out)
{
    out.clear();
    if (!utf8Path) return;
    size_t n = std::strlen(utf8Path);
    bool isUrl = n >= FILE_URL_PREFIX_LEN;
    for (size_t i = 0; isUrl && i < FILE_URL_PREFIX_LEN; ++i) {
        isUrl = std::tolower(static_cast<unsigned char>(utf8Path[i])) == FILE_URL_PREFIX[i];
    }
    if (!isUrl) {
        out.append(utf8Path);
        return;
    }
    // What follows the scheme and the empty host is the absolute path of the file; on a path that
    // starts with a drive letter the slash before it belongs to the URL and '|' is the old
    // spelling of ':'.
    const char* rest = utf8Path + FILE_URL_PREFIX_LEN - 1;
    bool drive = rest[0] == '/' && isAsciiLetter(rest[1]) && (rest[2] == '|' || rest[2] == ':');
    if (drive) {
        out.append(rest + 1);
        out.replaceChar('|', ':');
    } else {
        out.append(rest);
    }
}

StringBuffer* StringBuffer::createFromFileX(const XString& pathIn, LogBase* log)
{
    XString path(pathIn);
    StringBuffer name;
    pathFromFileUrl(path.getUtf8(), name);
    bool ok = false;
    u32 size = FileSys::fileSizeUtf8(name.getString(), log, &ok);
    if (!ok || size > MAX_TEXT_FILE) return nullptr;
    auto result = std::make_unique<StringBuffer>(unsigned(size + CREATE_EXTRA));
    XString file;
    file.setFromUtf8(name.getString());
    if (!result->loadFromFile(file, log)) return nullptr;
    return result.release();
}

StringBuffer* StringBuffer::createFromFileX(const XString& path, LogBase& log)
{
    return createFromFileX(path, &log);
}

StringBuffer* StringBuffer::createFromFile(const char* utf8Path, LogBase* log)
{
    XString path;
    path.setFromUtf8(utf8Path);
    return createFromFileX(path, log);
}

} // namespace varnock
