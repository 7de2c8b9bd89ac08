// Whole messages from arbitrary bytes (NUL bytes included), under a small decoding limit:
// parsing, rendering, the XML form and parsing what was rendered never fail, and the XML form
// is read back into a tree.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mime/MimeMessage2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MimeMessage2 m;
    m.setDecodeLimit(1u << 20);
    m.loadMimeBytes(data, static_cast<u32>(size), nullptr);
    DataBuffer rendered;
    m.getMimeBytes(rendered);
    MimeMessage2 again;
    again.setDecodeLimit(1u << 20);
    again.loadMimeBytes(rendered.getData2(), rendered.getSize(), nullptr);
    StringBuffer xml;
    m.getXml(xml);
    std::unique_ptr<MimeMessage2> fromXml =
        MimeMessage2::createFromXml(xml, "mime_message", true, nullptr);
    if (!fromXml) abort();
    StringBuffer xml2;
    fromXml->getXml(xml2);
    m.findHtmlBodyPart();
    m.containsSignedParts();
    return 0;
}
