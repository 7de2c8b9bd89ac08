// E-mails from arbitrary POP3 message text: dot-stuffing is undone without reading past the
// text, attachment names lose their directories, and the result renders.
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringBuffer text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    std::unique_ptr<Email2> e =
        Email2::createFromPop3Text(text, size > 0 && (data[0] & 1), false, false, nullptr);
    if (!e) abort();
    StringBuffer mime;
    e->renderMime(e.get(), mime, nullptr, nullptr, 0, false);
    for (int i = 0; i < e->getNumAttachments(); ++i) {
        StringBuffer name;
        e->getAttachment(i)->getAttachmentFilename(name);
        if (strchr(name.getString(), '/') || strchr(name.getString(), '\\')) abort();
    }
    return 0;
}
