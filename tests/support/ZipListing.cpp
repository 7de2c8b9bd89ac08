/*
 * Walks an archive into a heap-held listing and decodes single members from it. The listing keeps
 * the source data next to the walked entries, because decodeMember() reads the member's raw bytes
 * from that source later. Failures don't throw: the walk reports through ok and log, decoding
 * through ok and why.
 */
#include "support/ZipListing.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/codecs/InflateState2.h>

namespace varnock_test {

using namespace varnock;

ZipWalkEntry* ZipListing::find(const std::string& name) const
{
    for (int i = 0; i < entries.getSize(); ++i)
        if (name == entries.elementAt(i)->name.getString()) return entries.elementAt(i);
    return nullptr;
}

std::unique_ptr<ZipListing> listZipBytes(const std::string& bytes, int oemCodePage)
{
    auto l = std::make_unique<ZipListing>();
    l->bytes = bytes;
    l->data = std::make_unique<MemoryData>();
    // The MemoryData only points into l->bytes, so it must not free that memory, and the string
    // must not change while the listing lives. The copy is made first, inside the heap object, so
    // its address stays put when the unique_ptr is returned.
    l->data->setOwnsMemory(false);
    l->data->setMemory(reinterpret_cast<const u8*>(l->bytes.data()), u32(l->bytes.size()));
    ZipWalk walk;
    l->ok = walk.walk(*l->data, l->log, l->entries, l->comment, l->endRecord, oemCodePage);
    return l;
}

std::unique_ptr<ZipListing> listZipFile(const std::string& path, int oemCodePage)
{
    auto l = std::make_unique<ZipListing>();
    l->data = std::make_unique<MemoryData>();
    // A file that can't be opened still gives a listing, never null: ok stays false, there are no
    // entries, and the reason is in its log.
    if (!l->data->setFile(path.c_str(), &l->log)) return l;
    ZipWalk walk;
    l->ok = walk.walk(*l->data, l->log, l->entries, l->comment, l->endRecord, oemCodePage);
    return l;
}

DecodedMember decodeMember(ZipListing& listing, const ZipWalkEntry& entry, const char* password)
{
    DecodedMember d;
    RecordingLog log;
    DataBuffer raw;
    if (!entry.checkDecodable(log) || !entry.readRawData(*listing.data, raw, log)) {
        d.why = log.all();
        return d;
    }
    std::string stored(reinterpret_cast<const char*>(raw.getData2()), raw.getSize());
    if (entry.isTraditionallyEncrypted()) {
        if (password == nullptr || !entry.checkPassword(password)) {
            d.why = "password check failed";
            return d;
        }
        PwdProtect cipher;
        cipher.setPassword(password);
        cipher.initKeys();
        u8* p = reinterpret_cast<u8*>(&stored[0]);
        // The cipher's keys change with each byte it decrypts, so the encryption header has to run
        // through it before the data. Only then are its kHeaderSize bytes cut off, leaving the
        // stored or deflated content.
        cipher.decryptBuffer(p, u32(stored.size()));
        stored.erase(0, PwdProtect::kHeaderSize);
    }
    if (entry.getMethod() == 0) {
        d.plain = stored;
    } else if (entry.getMethod() == 8) {
        InflateState2 inflater;
        DataBuffer out;
        if (!inflater.inflateMemory(reinterpret_cast<const u8*>(stored.data()), u32(stored.size()),
                                    out)) {
            d.why = "inflate failed";
            return d;
        }
        d.plain.assign(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    } else {
        d.why = "method not decoded by the test";
        return d;
    }
    const u32 crc =
        ZipCRC::getCRC(reinterpret_cast<const u8*>(d.plain.data()), u32(d.plain.size()), nullptr);
    // Checked for both methods against what the archive states. On a mismatch plain keeps the
    // decoded bytes while ok stays false, so a test can look at what came out.
    if (crc != entry.getCrc32() || d.plain.size() != entry.getUncompressedSize()) {
        d.why = "CRC or size mismatch";
        return d;
    }
    d.ok = true;
    return d;
}

} // namespace varnock_test
