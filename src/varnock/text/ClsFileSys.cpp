/*
 * Moves whole text files between disk and an XString, with EncodingConvert changing the bytes from
 * or to the charset the caller names. Both directions resolve that name through codePageOf, so
 * they agree on the code page it stands for. Each works in memory inside a CallFrame: reading
 * loads, decodes, then fills the output, while writing encodes first and saves last.
 */
#include <varnock/text/ClsFileSys.h>

#include <varnock/platform/CodePageIds.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>

namespace varnock {

using namespace codepage;

namespace {

} // namespace

ClsFileSys::ClsFileSys() {}

ClsFileSys::~ClsFileSys() {}

void ClsFileSys::get_LastError(XString& out)
{
    GetXmlLogX(out, true);
}

int ClsFileSys::codePageOf(XString& charset)
{
    int codePage = Charset::nameToCodePage(charset.getUtf8());
    // Zero means the name is unknown, so a misspelt charset does not fail the call; the logged
    // code page shows which one was used instead.
    if (codePage == 0) codePage = ansiCodePage();
    m_log.logDataLong("codePage", codePage);
    return codePage;
}

bool ClsFileSys::ReadTextFile(XString& filename, XString& charset, XString& out)
{
    CallFrame frame(*this, "ReadTextFile");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes;
        if (!bytes.loadFileUtf8(filename.getUtf8(), &m_log)) return false;
        int codePage = codePageOf(charset);
        // An empty file succeeds with empty text and skips the converter, so the size test further
        // down only concerns files that had bytes.
        if (bytes.getSize() == 0) return true;

        // UTF-16LE goes to UTF-8 (no second pass through the same form); every other page decodes
        // to UTF-16LE, the form the boundary string takes without another conversion.
        int target = codePage == kUtf16Le ? kUtf8 : kUtf16Le;
        EncodingConvert converter;
        DataBuffer text;
        bool complete =
            converter.convert(codePage, target, bytes.getData2(), bytes.getSize(), text);
        if (!complete) {
            m_log.logError(converter.lastFailureText());
            if (text.getSize() == 0) {
                m_log.logError("Failed to decode the file in the charset.");
                m_log.logData("charset", charset.getUtf8());
                return false;
            }
            m_log.logInfo("Returning the text decoded before the failure.");
        }
        if (target == kUtf8) {
            // setFromUtf8 gets no length, so the text must end in a zero byte; the other branch
            // passes a count of UTF-16 units, 10 bytes giving 5.
            text.appendChar('\0');
            out.setFromUtf8(reinterpret_cast<const char*>(text.getData2()));
        } else {
            out.setFromUnicode2(reinterpret_cast<const char16_t*>(text.getData2()),
                                static_cast<int>(text.getSize() / 2));
        }
        return true;
    });
}

bool ClsFileSys::WriteTextFile(XString& filename, XString& text, XString& charset)
{
    CallFrame frame(*this, "WriteTextFile");
    return frame.run(false, [&] {
        if (filename.isEmpty()) {
            m_log.logError("No file name was given.");
            return false;
        }
        int codePage = codePageOf(charset);
        StringBuffer& utf8 = text.getUtf8Sb();
        EncodingConvert converter;
        DataBuffer bytes;
        // Encoding finishes before the save begins, so text the charset cannot hold leaves a file
        // already at that path untouched.
        if (!converter.convert(kUtf8, codePage, reinterpret_cast<const u8*>(utf8.getString()),
                               utf8.getSize(), bytes)) {
            m_log.logError(converter.lastFailureText());
            m_log.logError("The text cannot be written in the charset.");
            m_log.logData("charset", charset.getUtf8());
            return false;
        }
        return bytes.saveToFileUtf8(filename.getUtf8(), &m_log);
    });
}

} // namespace varnock
