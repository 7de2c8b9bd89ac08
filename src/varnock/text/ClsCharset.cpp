/*
 * Converts text between named character sets, in memory or from file to file, and checks data
 * against a charset. The setters look a name up through Charset and keep name and code page side
 * by side; a refused name changes neither and is reported by the next conversion. The convert and
 * verify methods build a new EncodingConvert and load the current error settings into it, so
 * settings must be made before the call. Files below a size threshold are converted whole, larger
 * ones in chunks through ChunkedConverter. Characters that cannot be converted are logged and
 * still count as success in a conversion, but fail a verification.
 */
#include <varnock/text/ClsCharset.h>

#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/StagedOutput.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/Charset.h>
#include <varnock/text/ChunkedConverter.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>

#include <string>

namespace varnock {

using namespace codepage;

namespace {

const char kDefaultCharset[] = "utf-8";
const char kVersion[] = "1.0.0";
// Logged both when single characters were lost and after the reason when a whole conversion
// failed, so this line alone does not tell the two apart.
const char kTextSubstituted[] = "Non-convertable characters may have been dropped or substituted";

// The byte-order mark ConvertFile writes before text in the code page; empty for other pages.
DataBuffer byteOrderMark(int codePage)
{
    static const u8 kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    static const u8 kUtf16LeMark[] = {0xFF, 0xFE};
    static const u8 kUtf16BeMark[] = {0xFE, 0xFF};
    static const u8 kUtf32LeMark[] = {0xFF, 0xFE, 0, 0};
    static const u8 kUtf32BeMark[] = {0, 0, 0xFE, 0xFF};
    DataBuffer mark;
    switch (codePage) {
    case kUtf8:
        mark.append(kUtf8Mark, sizeof kUtf8Mark);
        break;
    case kUtf16Le:
        mark.append(kUtf16LeMark, sizeof kUtf16LeMark);
        break;
    case kUtf16Be:
        mark.append(kUtf16BeMark, sizeof kUtf16BeMark);
        break;
    case kUtf32Le:
        mark.append(kUtf32LeMark, sizeof kUtf32LeMark);
        break;
    case kUtf32Be:
        mark.append(kUtf32BeMark, sizeof kUtf32BeMark);
        break;
    default:
        break;
    }
    return mark;
}

// The UTF-16LE bytes of the text's units.
DataBuffer utf16Bytes(XString& text)
{
    DataBuffer bytes;
    // Stops at the first zero unit, so the terminator is not part of the bytes. Low byte first:
    // U+20AC becomes AC 20. A character outside the basic plane is two units and passes through as
    // four bytes.
    for (const char16_t* p = text.getUnicode(); *p; ++p) {
        const u8 unit[2] = {u8(*p), u8(*p >> 8)};
        bytes.append(unit, 2);
    }
    return bytes;
}

void setQuotedPrintable(const DataBuffer& bytes, XString& out)
{
    StringBuffer qp;
    ContentCoding::encodeQuotedPrintableUnbroken(bytes.getData2(), bytes.getSize(), qp);
    out.setFromUtf8(qp.getString());
}

void setHex(const DataBuffer& bytes, XString& out)
{
    StringBuffer hex;
    hex.appendHexDump(bytes.getData2(), int(bytes.getSize()));
    out.setFromUtf8(hex.getString());
}

} // namespace

// Name and code page are separate members that must agree; here both sides start as UTF-8, and
// put_FromCharsetX and put_ToCharsetX replace them in pairs.
ClsCharset::ClsCharset()
    : m_toCharset(kDefaultCharset), m_toCodePage(kUtf8), m_fromCharset(kDefaultCharset),
      m_fromCodePage(kUtf8)
{
}

ClsCharset::~ClsCharset() = default;

// Copies the error action, the alternative code page and the default bytes into a converter that
// was just built. It must run before convert is called, as a new converter knows nothing of this
// object's settings.
void ClsCharset::applySettings(EncodingConvert& converter) const
{
    converter.setErrorAction(m_errorAction);
    converter.setAltCodePage(m_altToCodePage);
    converter.setDefaultBytes(m_defaultBytes.getData2(), int(m_defaultBytes.getSize()));
}

// Judges by the stored name, which is the caller's own spelling, and not by the code page.
// ConvertData uses the answer to decide whether zero high bytes may be dropped: in a UTF-16 source
// they belong to the text and must stay.
bool ClsCharset::fromCharsetIsAsciiBased() const
{
    return m_fromCharset.beginsWith("iso-2022-") || m_fromCharset.beginsWith("iso-8859-") ||
           m_fromCharset.beginsWith("windows-") || m_fromCharset.equals("utf-8") ||
           m_fromCharset.equals("ascii") || m_fromCharset.equals("us-ascii");
}

// Callers pass false for logCharsets where one side of the conversion is fixed as UTF-16LE, since
// the stored names would then not describe what was converted.
void ClsCharset::logSubstitution(bool logCharsets)
{
    if (logCharsets) {
        m_log.logData("from_charset", m_fromCharset.getString());
        m_log.logData("to_charset", m_toCharset.getString());
    }
    m_log.logError(kTextSubstituted);
}

// Has three outcomes. A clean conversion returns true and logs nothing; one that lost characters
// returns true, keeps the output and logs the loss; one that could not be done returns false with
// out emptied, so callers never pass on partial output from it.
bool ClsCharset::convertBuffer(int from, int to, const u8* data, u32 n, DataBuffer& out,
                               bool logCharsets)
{
    EncodingConvert converter;
    applySettings(converter);
    if (converter.convert(from, to, data, n, out)) return true;
    if (converter.lastFailureIsUnconvertible()) {
        logSubstitution(logCharsets);
        return true;
    }
    // Nothing was converted: the reason, then the lines every failed conversion logs.
    out.clear();
    m_log.logError(converter.lastFailureText());
    logSubstitution(true);
    return false;
}

// Opens a call frame of its own because the setters that call it run without one. The returned
// false becomes the setter's result, and the name is kept so that a caller who ignored that result
// still finds it in the log of the next conversion.
bool ClsCharset::refuseCharset(const char* method, XString& name)
{
    CallFrame frame(*this, method);
    return frame.run(false, [&] {
        m_log.logError("Unknown charset: the setting is left as it was.");
        m_log.logData("charset", name.getUtf8());
        // One name is held: a second refusal before the next conversion replaces the first.
        m_refusedName.setString(name.getUtf8());
        return false;
    });
}

// Runs first inside the frame of each conversion method, so that the note lands in that method's
// log. Clearing the name at the end makes it appear once; an accepted source or target name clears
// it earlier.
void ClsCharset::noteRefusedName()
{
    if (m_refusedName.getSize() == 0) return;
    m_log.logInfo("A charset name was refused since the last conversion; this one runs with the "
                  "settings as they were.");
    m_log.logData("refusedCharset", m_refusedName.getString());
    m_log.logData("fromCharset", m_fromCharset.getString());
    m_log.logData("toCharset", m_toCharset.getString());
    m_refusedName.clear();
}

// Works on a copy of the input because the high bytes may have to be removed from it. The two
// arguments must be different objects, since out is emptied before in is copied.
bool ClsCharset::ConvertData(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "ConvertData");
    return frame.run(false, [&] {
        noteRefusedName();
        out.clear();
        DataBuffer copy(in);
        // Handles wide text handed over under a byte-based charset: 41 00 42 00 goes on as 41 42.
        // A single nonzero high byte leaves the data as it is.
        if (fromCharsetIsAsciiBased() && copy.utf16HighBytesAllZero()) copy.dropUtf16HighBytes();
        // Both buffers are emptied even when saving is off, so they never show data of an earlier
        // call as if it came from this one.
        m_lastOutput.clear();
        m_lastInput.clear();
        // Taken after the high bytes were dropped, so it shows what the converter really receives.
        if (m_saveLast) m_lastInput.copyFrom(copy);
        const bool ok =
            convertBuffer(m_fromCodePage, m_toCodePage, copy.getData2(), copy.getSize(), out, true);
        // After a failed conversion out is empty, and so is the saved output.
        if (m_saveLast) m_lastOutput.copyFrom(out);
        return ok;
    });
}

// The target is fixed as UTF-16LE, whatever target charset is set. The saved output holds all the
// converted bytes, while the returned text may end earlier.
bool ClsCharset::ConvertToUnicodeX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "ConvertToUnicode");
    return frame.run(false, [&] {
        noteRefusedName();
        out.clear();
        m_lastOutput.clear();
        m_lastInput.clear();
        if (m_saveLast) m_lastInput.copyFrom(in);
        DataBuffer units;
        const bool ok =
            convertBuffer(m_fromCodePage, kUtf16Le, in.getData2(), in.getSize(), units, false);
        if (m_saveLast) m_lastOutput.copyFrom(units);
        // The text ends at its first U+0000.
        u32 count = 0;
        const u8* p = units.getData2();
        // The size test comes first, so an empty result is never read, and it needs both bytes of
        // a unit. With 5 bytes, count 0 and 1 pass (1 < 5, 3 < 5) and count 2 stops (5 < 5 is
        // false): two units, with the odd byte left out.
        while (2 * count + 1 < units.getSize() && (p[2 * count] | p[2 * count + 1]) != 0)
            ++count;
        std::u16string text;
        // Builds each unit from its low and high byte, so the result does not depend on the
        // machine's byte order: AC 20 gives 0x20AC.
        for (u32 i = 0; i < count; ++i)
            text.push_back(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        out.setFromUnicode2(text.c_str(), int(count));
        return ok;
    });
}

// The mirror of ConvertToUnicodeX: the source is fixed as UTF-16LE and the source charset setting
// plays no part. No byte-order mark is added here; that is done for files.
bool ClsCharset::ConvertFromUnicode(XString& text, DataBuffer& out)
{
    CallFrame frame(*this, "ConvertFromUnicode");
    return frame.run(false, [&] {
        noteRefusedName();
        out.clear();
        const DataBuffer units = utf16Bytes(text);
        m_lastOutput.clear();
        m_lastInput.clear();
        if (m_saveLast) m_lastInput.copyFrom(units);
        const bool ok =
            convertBuffer(kUtf16Le, m_toCodePage, units.getData2(), units.getSize(), out, false);
        if (m_saveLast) m_lastOutput.copyFrom(out);
        return ok;
    });
}

bool ClsCharset::ConvertFileX(XString& inPath, XString& outPath)
{
    CallFrame frame(*this, "ConvertFile");
    return frame.run(false, [&] {
        noteRefusedName();
        u64 size = 0;
        if (!FileSys::fileSize64Utf8(inPath.getUtf8(), &size, &m_log)) {
            m_log.logError("Failed to get file size.");
            return false;
        }
        // Buffer sizes and file offsets below are 32-bit. This test must stay ahead of the cast to
        // u32, which would otherwise cut a larger size down without notice.
        if (size > 0xFFFFFFFFu) {
            m_log.logError("The file is too large to convert.");
            return false;
        }
        const DataBuffer mark = byteOrderMark(m_toCodePage);
        if (size < kStreamingThreshold) return convertWholeFile(inPath, outPath, mark);
        return convertStreaming(inPath, outPath, u32(size), mark);
    });
}

// Converts completely before the output is opened, so an unreadable input or a failed conversion
// never touches the output path. It calls the converter directly instead of convertBuffer in order
// to log the file name as well.
bool ClsCharset::convertWholeFile(XString& inPath, XString& outPath, const DataBuffer& mark)
{
    DataBuffer bytes;
    if (!bytes.loadFileUtf8(inPath.getUtf8(), &m_log)) {
        m_log.logError("Failed to load input file");
        return false;
    }
    m_lastOutput.clear();
    m_lastInput.clear();
    if (m_saveLast) m_lastInput.copyFrom(bytes);
    DataBuffer converted;
    EncodingConvert converter;
    applySettings(converter);
    if (!converter.convert(m_fromCodePage, m_toCodePage, bytes.getData2(), bytes.getSize(),
                           converted)) {
        m_log.logData("from_charset", m_fromCharset.getString());
        m_log.logData("to_charset", m_toCharset.getString());
        m_log.logData("filename", inPath.getUtf8());
        const bool onlyCharacters = converter.lastFailureIsUnconvertible();
        if (!onlyCharacters) m_log.logError(converter.lastFailureText());
        m_log.logError(kTextSubstituted);
        // Lost characters alone do not end the call: the converted text is still written and the
        // result is true.
        if (!onlyCharacters) return false;
    }
    if (m_saveLast) m_lastOutput.copyFrom(converted);
    // The output takes its name only when it is whole, so a failed write leaves what the name
    // held; a device is written in place.
    StagedOutput file;
    bool written = file.open(outPath.getUtf8(), true, "Failed to create output file", m_log);
    if (written) {
        auto put = [&](const DataBuffer& bytes) {
            // An empty buffer counts as written without a call to the output. That is the normal
            // case for the mark of a page that has none, and for the text of an empty file.
            return bytes.getSize() == 0 ||
                   file.output()->write(bytes.getData2(), 1, bytes.getSize()) == bytes.getSize();
        };
        // The mark has to go first. If it fails the text is not tried, but finish is still called
        // and is told of the failure.
        written = file.finish(put(mark) && put(converted), m_log);
    }
    if (!written) {
        m_log.logError("Failed to write output file");
        return false;
    }
    return true;
}

// Reads, converts and writes one chunk at a time, so the text is never held whole; the saved input
// and output are left alone here.
bool ClsCharset::convertStreaming(XString& inPath, XString& outPath, u32 size,
                                  const DataBuffer& mark)
{
    m_log.logError("Streaming file...");
    // Has to be settled before the loop, which takes every false from the chunk converter as lost
    // characters. Equal code pages pass unchecked because their bytes are merely copied.
    if (m_fromCodePage != m_toCodePage && (!EncodingConvert::isSupportedCodePage(m_fromCodePage) ||
                                           !EncodingConvert::isSupportedCodePage(m_toCodePage))) {
        m_log.logError("Unsupported code page");
        m_log.logData("from_charset", m_fromCharset.getString());
        m_log.logData("to_charset", m_toCharset.getString());
        return false;
    }
    MemoryData input;
    if (!input.setFile(inPath.getUtf8(), &m_log)) {
        m_log.logError("Failed to open input file");
        return false;
    }
    // As in the whole-file form, a failure leaves what the output's name held.
    StagedOutput file;
    if (!file.open(outPath.getUtf8(), true, "Failed to create output file", m_log)) return false;
    auto write = [&](const DataBuffer& bytes) {
        return bytes.getSize() == 0 ||
               file.output()->write(bytes.getData2(), 1, bytes.getSize()) == bytes.getSize();
    };
    EncodingConvert converter;
    applySettings(converter);
    // Holds a reference to converter, which is therefore declared before it and outlives it. One
    // object must serve the whole file, as it carries the bytes of a character split between two
    // chunks.
    ChunkedConverter chunks(converter, m_fromCodePage, m_toCodePage);
    bool ok = write(mark);
    if (!ok) m_log.logError("Failed to write output file");
    bool substituted = false;
    DataBuffer converted;
    for (u32 offset = 0; ok && offset < size; offset += kStreamingChunk) {
        // The last chunk is what remains. With a chunk of 10 and a size of 25, the offsets 0, 10
        // and 20 give 10, 10 and 5 bytes, and 20 + 5 == 25 marks the last one, which makes the
        // converter give out everything it still holds.
        const u32 n = size - offset < kStreamingChunk ? size - offset : kStreamingChunk;
        const u8* chunk = input.getMemData(offset, n);
        if (!chunk) {
            m_log.logError("Failed to read complete file");
            ok = false;
            break;
        }
        converted.clear();
        // Lost characters do not stop the loop; they are remembered and logged once after the file
        // is complete.
        if (!chunks.convert(chunk, n, offset + n == size, converted)) substituted = true;
        // May be empty when the chunk ended inside a character and all of it was kept back; write
        // accepts that.
        ok = write(converted);
        if (!ok) m_log.logError("Failed to write output file");
    }
    // A failed close can lose what was written last.
    if (!file.finish(ok, m_log) && ok) {
        m_log.logError("Failed to write output file");
        ok = false;
    }
    if (ok && substituted) {
        m_log.logData("filename", inPath.getUtf8());
        logSubstitution(true);
    }
    return ok;
}

// Converts into a scratch buffer and looks only at the result. Any failure counts, including
// characters that convertBuffer would let pass. Callers check the name first, so the code page is
// not 0 here.
bool ClsCharset::verify(XString& charset, const DataBuffer& data)
{
    const int codePage = Charset::nameToCodePage(charset.getUtf8());
    // UTF-16LE would be copied as it is to UTF-16LE: it is checked on its way to UTF-8.
    const int target = codePage == kUtf16Le ? kUtf8 : kUtf16Le;
    EncodingConvert converter;
    applySettings(converter);
    DataBuffer scratch;
    if (converter.convert(codePage, target, data.getData2(), data.getSize(), scratch)) return true;
    m_log.logError("Data does not conform to charset");
    m_log.logData("charset", charset.getUtf8());
    if (!converter.lastFailureIsUnconvertible()) m_log.logError(converter.lastFailureText());
    return false;
}

bool ClsCharset::VerifyDataX(XString& charset, const DataBuffer& data)
{
    CallFrame frame(*this, "VerifyData");
    return frame.run(false, [&] {
        m_lastInput.clear();
        if (m_saveLast) m_lastInput.copyFrom(data);
        if (!Charset::isKnownName(charset.getUtf8())) {
            m_log.logError("Invalid charset name");
            m_log.logData("charset", charset.getUtf8());
            return false;
        }
        return verify(charset, data);
    });
}

bool ClsCharset::VerifyFileX(XString& charset, XString& path)
{
    CallFrame frame(*this, "VerifyFile");
    return frame.run(false, [&] {
        // Tested before the file is read, so an unknown name costs no file access and leaves the
        // saved input as it was.
        if (!Charset::isKnownName(charset.getUtf8())) {
            m_log.logError("Invalid charset name");
            m_log.logData("charset", charset.getUtf8());
            return false;
        }
        DataBuffer data;
        if (!data.loadFileUtf8(path.getUtf8(), &m_log)) return false;
        m_lastInput.clear();
        if (m_saveLast) m_lastInput.copyFrom(data);
        return verify(charset, data);
    });
}

bool ClsCharset::ReadFileX(XString& path, DataBuffer& out)
{
    return readFileMember(path, out);
}

bool ClsCharset::WriteFileX(XString& path, const DataBuffer& data)
{
    return writeFileMember(path, data);
}

// Gives 0 for an unknown name, which no charset uses as its code page.
int ClsCharset::CharsetToCodePageX(XString& name)
{
    return runNoThrow(0, [&] {
        StringBuffer trimmed(name.getUtf8());
        trimmed.trimWhitespace();
        return Charset::nameToCodePage(trimmed.getString());
    });
}

// Empties out first, so a false result comes with an empty name. Code pages known only through
// aliases have no canonical name and also give false.
bool ClsCharset::CodePageToCharsetX(int codePage, XString& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        StringBuffer name;
        if (!Charset::codePageToName(codePage, name)) return false;
        out.setFromUtf8(name.getString());
        return true;
    });
}

void ClsCharset::get_FromCharsetX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_fromCharset.getString()); });
}

// The lookup comes before any change, so a refused name leaves the old name and code page
// together. The name is stored as the caller wrote it: one set as "UTF8" reads back as "UTF8".
bool ClsCharset::put_FromCharsetX(XString& name)
{
    const int codePage = runNoThrow(0, [&] { return Charset::nameToCodePage(name.getUtf8()); });
    if (codePage == 0) return refuseCharset("put_FromCharset", name);
    return runNoThrow(false, [&] {
        m_fromCharset.setString(name.getUtf8());
        m_fromCodePage = codePage;
        m_refusedName.clear();
        return true;
    });
}

void ClsCharset::get_ToCharsetX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_toCharset.getString()); });
}

bool ClsCharset::put_ToCharsetX(XString& name)
{
    const int codePage = runNoThrow(0, [&] { return Charset::nameToCodePage(name.getUtf8()); });
    if (codePage == 0) return refuseCharset("put_ToCharset", name);
    return runNoThrow(false, [&] {
        m_toCharset.setString(name.getUtf8());
        m_toCodePage = codePage;
        m_refusedName.clear();
        return true;
    });
}

// Only the code page is kept for the alternative charset, so this returns the canonical name and
// not the caller's spelling. It is empty when no alternative is set.
void ClsCharset::get_AltToCharsetX(XString& out)
{
    runNoThrowVoid([&] {
        StringBuffer name;
        if (m_altToCodePage != 0) Charset::codePageToName(m_altToCodePage, name);
        out.setFromUtf8(name.getString());
    });
}

bool ClsCharset::put_AltToCharsetX(XString& name)
{
    const int codePage = runNoThrow(0, [&] { return Charset::nameToCodePage(name.getUtf8()); });
    if (codePage == 0) return refuseCharset("put_AltToCharset", name);
    return runNoThrow(false, [&] {
        m_altToCodePage = codePage;
        return true;
    });
}

int ClsCharset::get_ErrorAction()
{
    return m_errorAction;
}

void ClsCharset::put_ErrorAction(int action)
{
    m_errorAction = action;
}

bool ClsCharset::get_SaveLast()
{
    return m_saveLast;
}

// Switching this off does not empty the saved buffers; the next in-memory conversion does.
void ClsCharset::put_SaveLast(bool save)
{
    m_saveLast = save;
}

// Shares its member with put_DefaultStringX, so whichever is called last decides the bytes.
void ClsCharset::put_DefaultBytes(const DataBuffer& bytes)
{
    runNoThrowVoid([&] { m_defaultBytes.copyFrom(bytes); });
}

// Encodes the text now, in the charset named here; a later change of the target charset does not
// encode it again. The character U+00E9 is stored as C3 A9 for utf-8 and as E9 for iso-8859-1. The
// converter is used without applySettings, so the bytes being replaced play no part.
void ClsCharset::put_DefaultStringX(XString& text, XString& charset)
{
    runNoThrowVoid([&] {
        m_defaultBytes.clear();
        const DataBuffer units = utf16Bytes(text);
        EncodingConvert converter;
        converter.convert(kUtf16Le, Charset::nameToCodePage(charset.getUtf8()), units.getData2(),
                          units.getSize(), m_defaultBytes);
    });
}

// Empty unless SaveLast was on when the input was processed, as are the three getters that follow
// for their buffers.
void ClsCharset::get_LastInputAsQPX(XString& out)
{
    runNoThrowVoid([&] { setQuotedPrintable(m_lastInput, out); });
}

void ClsCharset::get_LastOutputAsQPX(XString& out)
{
    runNoThrowVoid([&] { setQuotedPrintable(m_lastOutput, out); });
}

void ClsCharset::get_LastInputAsHexX(XString& out)
{
    runNoThrowVoid([&] { setHex(m_lastInput, out); });
}

// After ConvertToUnicodeX these are UTF-16LE bytes, so the letter A shows as 41 followed by 00.
void ClsCharset::get_LastOutputAsHexX(XString& out)
{
    runNoThrowVoid([&] { setHex(m_lastOutput, out); });
}

void ClsCharset::get_VersionX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(kVersion); });
}

} // namespace varnock
