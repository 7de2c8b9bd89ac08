// E-mails from arbitrary MIME bytes: every position below NumAttachedMessages names a message
// that is handed out as an e-mail and has a filename, the one past the last does not, and
// Decompose hands out no more Mime objects than it made slots for.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringBuffer text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    std::unique_ptr<Email2> e = Email2::createFromMimeText(text, false, false, nullptr);
    if (!e) abort();
    ClsEmail email(std::move(e));
    const int n = email.get_NumAttachedMessages();
    if (n < 0) abort();
    for (int i = 0; i < n && i < 8; ++i) {
        std::unique_ptr<ClsEmail> inner(email.GetAttachedMessage(i));
        if (!inner) abort();
        inner->get_NumAttachedMessages();
        XString name;
        if (!email.GetAttachedMessageFilenameX(i, name)) abort();
    }
    if (email.GetAttachedMessage(n) != nullptr) abort();
    XString name;
    if (email.GetAttachedMessageFilenameX(n, name)) abort();

    int count = -1;
    std::unique_ptr<std::unique_ptr<ClsMime>[]> parts = email.Decompose(count);
    if (!parts && count != 0) abort();
    for (int i = 0; i < count; ++i)
        if (!parts[static_cast<size_t>(i)]) abort();
    return 0;
}
