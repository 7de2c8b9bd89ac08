// The XML form reader on arbitrary text: a tree built from any document writes its own XML
// form, which reads back.
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mime/MimeMessage2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const StringBuffer xml(std::string(reinterpret_cast<const char*>(data), size).c_str());
    OwnedPtrArray<MimeMessage2> all;
    MimeMessage2::xmlToMime(xml, nullptr, all, size % 2 == 0, nullptr);
    std::unique_ptr<MimeMessage2> m =
        MimeMessage2::createFromXml(xml, "mime_message", true, nullptr);
    if (!m) return 0;
    StringBuffer out;
    m->getXml(out);
    if (!MimeMessage2::createFromXml(out, "mime_message", true, nullptr)) abort();
    DataBuffer mime;
    m->getMimeBytes(mime);
    return 0;
}
