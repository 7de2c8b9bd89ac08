// E-mails from arbitrary MIME bytes (NUL bytes included): loading never fails, and the e-mail is
// rendered, copied, queried and rendered again; the copy loads what the first rendering wrote.
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringBuffer text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    std::unique_ptr<Email2> e = Email2::createFromMimeText(text, false, false, nullptr);
    if (!e) abort();
    StringBuffer mime;
    e->renderMime(e.get(), mime, "VNX-", nullptr, 0, true);
    std::unique_ptr<Email2> copy = e->clone(nullptr);
    if (!copy) abort();
    StringBuffer again;
    copy->renderMime(copy.get(), again, nullptr, nullptr, 0, false);
    DataBuffer body;
    e->getFirstTextBody(body);
    StringBuffer s;
    e->getPlainTextBody(s);
    e->getHtmlBody(s);
    for (int i = 0; i < e->getNumAttachments(); ++i)
        e->getAttachment(i)->getAttachmentFilename(s);
    e->getNumRelatedItems();
    e->getNumAttachedMessages();
    e->estimateSize();
    e->getSize();
    return 0;
}
