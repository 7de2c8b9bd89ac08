// The archive object over whole archives in memory: open (with or without a password, the
// open-time checks and the comment verifier), the lookups and the directory as XML, then a write
// of every entry into memory. A write that reports every entry written must give an archive that
// opens again with as many entries; no input may crash, hang or read outside the data.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipSystem.h>

#include <cstdlib>
#include <memory>

using namespace varnock;

namespace {

struct Holder {
    Holder() : system(new ZipSystem())
    {
        system->addRef();
        auto owned = std::make_unique<ClsZip2>(system);
        zip = owned.get();
        system->registerZip(std::move(owned));
    }
    ~Holder() { system->release(); }
    ZipSystem* system;
    ClsZip2* zip;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20) return 0;
    // Threads take part as they do for a user; two are enough to cross the hand-over.
    setenv("VARNOCK_ZIP_THREADS", "2", 1);
    const u8 mode = data[0];
    DataBuffer bytes;
    bytes.append(data + 1, u32(size - 1));
    Holder h;
    XString password;
    password.setFromUtf8((mode & 1) ? "password" : "");
    h.zip->SetPassword(password);
    if (!h.zip->OpenFromMemory(bytes)) return 0;
    XString xml;
    h.zip->GetDirectoryAsXML(xml);
    XString pattern;
    pattern.setFromUtf8("*a*");
    h.zip->FirstMatchingEntry(pattern);
    if (ClsZipEntry2* first = h.zip->FirstEntry()) {
        StringBuffer name;
        first->getFileNameUtf8(name);
        XString n;
        n.setFromUtf8(name.getString());
        if (name.getSize() > 0 && h.zip->GetEntryByName(n) == nullptr) __builtin_trap();
    }
    if (mode & 2) h.zip->SetCompressionLevel(mode & 4 ? 0 : 9);
    const int listed = h.zip->get_NumEntries();
    DataBuffer written;
    if (!h.zip->WriteToMemory(written)) return 0;
    int due = 0;
    for (ClsZipEntry2* e : h.zip->getEntries())
        if (e->isWritten() && !e->isExcluded()) ++due;
    if (due != listed) return 0;
    Holder again;
    again.zip->SetPassword(password);
    if (!again.zip->OpenFromMemory(written) || again.zip->get_NumEntries() != listed)
        __builtin_trap();
    return 0;
}
