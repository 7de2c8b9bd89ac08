// E-mails from arbitrary MIME bytes: ZipAttachments loses no attachment's content. After a
// failure the attachments are as they were; after success every former attachment's content is
// either still attached or an entry of the archive, which is the last attachment.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace varnock;

namespace {

std::string bytesOf(const DataBuffer& d)
{
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}

// Copies the bodies in attachment order and stops before index leaveOutFrom: passing the count
// takes them all, passing the count less one leaves out the last.
std::vector<std::string> contents(Email2& e, int leaveOutFrom)
{
    std::vector<std::string> out;
    for (int i = 0; i < e.getNumAttachments() && i < leaveOutFrom; ++i)
        out.push_back(bytesOf(e.getAttachment(i)->getBodyBuffer()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringBuffer text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    std::unique_ptr<Email2> e = Email2::createFromMimeText(text, false, false, nullptr);
    if (!e) abort();
    ClsEmail email(std::move(e));
    // Fetched once and read again after the zipping, so the checks rely on ZipAttachments changing
    // this same Email2 in place.
    Email2* root = email.getEmail2();
    std::vector<std::string> before = contents(*root, root->getNumAttachments());
    XString name;
    const bool ok = email.ZipAttachments(name);
    const int n = root->getNumAttachments();
    // An e-mail that began with no attachments must still have none, whichever result came back;
    // without this exit the code below would demand an archive.
    if (!ok || before.empty()) {
        if (contents(*root, n) != before) abort();
        return 0;
    }
    if (n == 0) abort();
    std::vector<std::string> after = contents(*root, n - 1);
    const std::string archive = bytesOf(root->getAttachment(n - 1)->getBodyBuffer());
    ZipDn zip;
    if (!zip.OpenFromMemory(reinterpret_cast<const u8*>(archive.data()), u32(archive.size())))
        abort();
    // Entries join the attachments left outside the archive, so after should end up with one
    // string per former attachment.
    for (int i = 0; i < zip.get_NumEntries(); ++i) {
        std::unique_ptr<ZipEntryDn> entry(zip.GetEntryByIndex(i));
        DataBuffer content;
        if (!entry || !entry->Inflate(content)) abort();
        after.push_back(bytesOf(content));
    }
    // Sorting drops the order but keeps repeats: for bodies A, B, B, one B still attached plus
    // entries B and A passes, while a single B in total aborts.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (after != before) abort();
    return 0;
}
