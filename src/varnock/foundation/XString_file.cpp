// XString: a whole text file read or written in a named charset.

#include <varnock/foundation/XString.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>

namespace varnock {

namespace {

constexpr int CP_UTF8 = 65001;

// The charset of a name; an unknown name (or one that names no charset) means the ANSI page.
void charsetOf(XString& name, Charset& out)
{
    out.setByName(name.getUtf8());
    if (out.getCodePage() == 0) out.setByName("ansi");
}

} // namespace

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
        converter.convert(charset.getCodePage(), CP_UTF8, bytes.getData2(), bytes.getSize(), utf8);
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
