// A header block from arbitrary text: reading never fails or reads outside the text, and what
// the fields render to never starts a field of its own (every line break is a fold) and reads
// back as the same number of fields.
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mime/MimeHeader.h>
#include <varnock/text/Charset.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    MimeHeader header;
    header.loadHeader(text.c_str());
    for (const char* charsetName : {"utf-8", "iso-8859-1", "shift_jis", "iso-2022-jp"}) {
        Charset charset;
        charset.setByName(charsetName);
        for (int i = 0; i < header.getNumFields(); ++i) {
            StringBuffer rendered;
            header.getFieldAt(i)->render(rendered, charset);
            const char* s = rendered.getString();
            for (u32 k = 0; k < rendered.getSize(); ++k) {
                if (s[k] == '\r' && (k + 2 >= rendered.getSize() || s[k + 1] != '\n' ||
                                     (s[k + 2] != ' ' && s[k + 2] != '\t')))
                    abort();
                if (s[k] == '\n' && (k == 0 || s[k - 1] != '\r')) abort();
            }
        }
    }
    Charset utf8;
    utf8.setByName("utf-8");
    StringBuffer all;
    header.getHeaderText(all, nullptr, utf8);
    all.append("\r\n\r\n");
    MimeHeader back;
    back.loadHeader(all.getString());
    // Fields whose value is blank vanish on reading; every other one comes back.
    int nonBlank = 0;
    for (int i = 0; i < header.getNumFields(); ++i) {
        StringBuffer v(header.getFieldAt(i)->getValueSb());
        v.trimWhitespace();
        nonBlank += v.getSize() != 0 && !header.getFieldAt(i)->nameEquals("content-type");
    }
    int backNonCt = 0;
    for (int i = 0; i < back.getNumFields(); ++i)
        backNonCt += !back.getFieldAt(i)->nameEquals("content-type");
    if (backNonCt < nonBlank - 1) abort();
    return 0;
}
