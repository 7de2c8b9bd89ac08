// Bundles from arbitrary text read as their XML form: text that is no XML adds nothing; text that
// is gives e-mails that sort, write the bundle's XML form again and load back to as many e-mails,
// and that are found again for removal when they carry an X-UIDL or a Message-ID.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringBuffer text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    ClsEmailBundle bundle;
    if (!bundle.LoadXmlString(text)) {
        if (bundle.get_MessageCount() != 0) abort();
        return 0;
    }
    const int count = bundle.get_MessageCount();
    bundle.SortBySubject(true);
    bundle.SortByDate(false);
    bundle.SortBySender(true);
    bundle.SortByRecipient(false);
    if (bundle.get_MessageCount() != count) abort();

    StringBuffer xml;
    if (!bundle.GetXml(xml)) abort();
    ClsEmailBundle back;
    if (!back.LoadXmlString(xml) || back.get_MessageCount() != count) abort();
    if (count > 0 && !bundle.RemoveEmail(bundle.getEmailAt(0))) {
        // An e-mail with neither X-UIDL nor Message-ID cannot be matched; any other is found.
        StringBuffer uidl, id;
        bundle.getEmailAt(0)->getEmail2()->getUidl(uidl);
        bundle.getEmailAt(0)->getEmail2()->getHeaderField("message-id", id);
        if (uidl.getSize() || id.getSize()) abort();
    }
    return 0;
}
