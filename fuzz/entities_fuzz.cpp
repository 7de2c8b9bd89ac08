// Entity and character-reference handling of text buffers on arbitrary bytes. Decoding never
// grows the text; escaping for XML and decoding again gives the text back exactly (escaped once,
// unescaped once); the escaping that keeps entities leaves no markup bytes behind.

#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const unsigned n = static_cast<unsigned>(size);

    StringBuffer decoded(bytes, n);
    decoded.decodeHtmlEntities();
    if (decoded.getSize() > n) std::abort();

    for (bool hex : {true, false}) {
        StringBuffer out;
        const int refs = hex ? StringBuffer::decodeHexCharRefs(bytes, n, out)
                             : StringBuffer::decodeDecimalCharRefs(bytes, n, out);
        if (out.getSize() > n || refs < 0 || static_cast<size_t>(refs) > size / 3) std::abort();
    }

    // The NUL-terminated operations see the text up to its first NUL.
    const std::string text(bytes, strnlen(bytes, size));
    StringBuffer escaped;
    escaped.appendXmlEscaped(text.c_str());
    escaped.decodeHtmlEntities();
    if (text != escaped.getString()) std::abort();

    StringBuffer special(text.c_str());
    special.encodeXmlSpecial();
    special.decodeHtmlEntities();
    if (text != special.getString()) std::abort();

    StringBuffer kept(text.c_str());
    kept.encodeXmlSpecialKeepEntities();
    if (std::strchr(kept.getString(), '<') || std::strchr(kept.getString(), '>')) std::abort();
    return 0;
}
