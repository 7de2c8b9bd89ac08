// XString: the members that run the charset engine: conversions between the three forms, the
// text in a named charset, and whole text files read or written in a charset.

#include <varnock/foundation/XString.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>

namespace varnock {

using namespace codepage;

namespace {

const u8 kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
const u8 kUtf16Mark[] = {0xFF, 0xFE};

const u8* bytesOf(const StringBuffer& sb)
{
    return reinterpret_cast<const u8*>(sb.getString());
}

// The charset of a name; an unknown name (or one that names no charset) means the ANSI page.
void charsetOf(XString& name, Charset& out)
{
    out.setByName(name.getUtf8());
    if (out.getCodePage() == 0) out.setByName("ansi");
}

} // namespace

// Runs one conversion of the text; returns the converter's verdict.
//
// The engine takes a leading byte-order mark off a Unicode source, which suits file contents but
// would drop a leading U+FEFF of a string (and read a leading U+FFFE as a big-endian mark). The
// source therefore goes in behind a mark of its own for the engine to take off, so the text comes
// out exactly. A copy to the same page has no mark taken off and needs none.
bool XString::convertBytes(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    EncodingConvert converter;
    const bool marked = from == kUtf8 || from == kUtf16Le;
    if (n == 0 || !marked || to == from || to == 0)
        return converter.convert(from, to, data, n, out);
    DataBuffer source;
    if (from == kUtf8)
        source.append(kUtf8Mark, sizeof kUtf8Mark);
    else
        source.append(kUtf16Mark, sizeof kUtf16Mark);
    source.append(data, n);
    return converter.convert(from, to, source.getData2(), source.getSize(), out);
}

// ---- Charset conversion

bool XString::getConverted(const Charset& charset, DataBuffer& out)
{
    // No charset means the process's ANSI code page, like an unknown charset name.
    const int codePage = charset.getCodePage() != 0 ? charset.getCodePage() : ansiCodePage();
    if (m_utf16Valid) {
        const u32 n = utf16ByteLength();
        if (n == 0) return true;
        return convertBytes(kUtf16Le, codePage, m_utf16.getData2(), n, out);
    }
    makeUtf8Current();
    return convertBytes(kUtf8, codePage, bytesOf(m_utf8), m_utf8.getSize(), out);
}

bool XString::readFile(const XString& pathIn, const XString& charsetNameIn)
{
    XString path(pathIn);
    XString charsetName(charsetNameIn);
    clear();
    Charset charset;
    charsetOf(charsetName, charset);
    if (!EncodingConvert::isSupportedCodePage(charset.getCodePage())) return false;
    DataBuffer bytes;
    // By the name's UTF-8 form, so that a name outside the ANSI code page is found too.
    if (!bytes.loadFileUtf8(path.getUtf8(), nullptr)) return false;
    DataBuffer utf8;
    if (bytes.getSize() != 0) {
        EncodingConvert converter;
        converter.convert(charset.getCodePage(), kUtf8, bytes.getData2(), bytes.getSize(), utf8);
    }
    utf8.appendChar(0);
    setFromUtf8(reinterpret_cast<const char*>(utf8.getData2()));
    return true;
}

bool XString::writeToFile(const XString& pathIn, const XString& charsetNameIn)
{
    XString path(pathIn);
    XString charsetName(charsetNameIn);
    Charset charset;
    charsetOf(charsetName, charset);
    if (!EncodingConvert::isSupportedCodePage(charset.getCodePage())) return false;
    DataBuffer bytes;
    getConverted(charset, bytes);
    return bytes.saveToFileUtf8(path.getUtf8(), nullptr);
}

} // namespace varnock
