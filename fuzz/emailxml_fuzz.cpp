// E-mails from arbitrary text read as their XML form: a text that is no such form gives no
// e-mail; one that is gives an e-mail that renders and writes its XML form again, which loads.
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringBuffer text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    std::unique_ptr<Email2> e = Email2::createFromXml(text, nullptr);
    if (!e) return 0;
    StringBuffer mime;
    e->renderMime(e.get(), mime, nullptr, nullptr, 0, false);
    StringBuffer xml;
    e->getXml(xml, true, nullptr);
    std::unique_ptr<Email2> back = Email2::createFromXml(xml, nullptr);
    if (!back) abort();
    return 0;
}
