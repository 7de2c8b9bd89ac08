// Arbitrary bytes attached as an archive: UnzipAttachments never loses it. When the call fails
// the archive is still attached with its bytes; when it succeeds it is gone and only files it
// held were added. Low limits keep each run small and reach the limit paths.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    StringBuffer type;
    e->addAttachmentPart(Email2::createDataAttachment("in.zip", nullptr, data, u32(size)), type);
    ClsEmail email(std::move(e));
    email.put_MaxUnzipSize(1 << 20);
    email.put_MaxUnzipEntries(200);
    const bool ok = email.UnzipAttachments();

    Email2* after = email.getEmail2();
    bool archiveKept = false;
    for (int i = 0; i < after->getNumAttachments(); ++i) {
        Email2* a = after->getAttachment(i);
        StringBuffer name;
        a->getAttachmentFilename(name);
        const DataBuffer& body = a->getBodyBuffer();
        if (name.equals("in.zip") && body.getSize() == size &&
            (size == 0 || std::memcmp(body.getData2(), data, size) == 0))
            archiveKept = true;
    }
    if (!ok && !archiveKept) abort();
    if (ok && archiveKept) abort();
    return 0;
}
