/*
 * Checks that a member can be decoded, removes its encryption, decompresses it and writes the
 * content to an Output, comparing size and CRC-32 where the headers state usable ones. decode is
 * the entry: shrunk and imploded members go to decodeLegacy, which holds the whole content in
 * memory, while stored and deflated ones go through a ZipPipeline set up for one run. Both roads
 * share setSourceDecryption and statedCrc, so they agree on which encryption to remove and when a
 * CRC counts. storesContent and checkStoredContent serve callers that copy a member's bytes
 * without decoding them.
 */
#include <varnock/zip/ZipMemberDecoder.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemDataObjSource.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/ZipPipeline.h>
#include <varnock/zip/ZipWalkEntry.h>
#include <varnock/zip/codecs/Implode.h>
#include <varnock/zip/codecs/Unshrink.h>

#include <cstring>

namespace varnock {

using namespace zipformat;

namespace {

void logMember(LogBase& log, const char* error, const ZipWalkEntry& member)
{
    log.logError(error);
    log.logData("filename", member.name.getString());
}

// Removes traditional encryption in place: the header's check byte, then the data after it.
bool removeTraditional(const ZipWalkEntry& member, const StringBuffer& password, DataBuffer& data,
                       LogBase& log)
{
    // Fresh keys come from the password, checkHeader runs them over the 12 header bytes, and
    // decryptBuffer goes on from that state. Another initKeys in between would turn the data into
    // garbage.
    PwdProtect cipher;
    cipher.setPassword(password.getString());
    cipher.initKeys();
    // With a data descriptor the check byte comes from the modification time, since the CRC is not
    // known yet when such a header is written. The size test goes first so that checkHeader gets a
    // full header.
    if (data.getSize() < PwdProtect::kHeaderSize ||
        !cipher.checkHeader(data.getData2(), member.localHeader.modTime, member.getCrc32(),
                            member.hasDataDescriptor())) {
        logMember(log, "Password incorrect for password-protected Zip", member);
        return false;
    }
    data.removeHead(PwdProtect::kHeaderSize);
    cipher.decryptBuffer(data.getData2(), data.getSize());
    return true;
}

// Shrunk and imploded members: the stored bytes, decrypted, through their own decoder, which
// stops at the member's size.
bool decodeLegacy(const ZipWalkEntry& member, MemoryData& archive, const StringBuffer& password,
                  Output& out, ProgressMonitor* pm, LogBase& log)
{
    DataBuffer stored;
    if (!member.readRawData(archive, stored, log)) return false;
    if (member.isTraditionallyEncrypted() && !removeTraditional(member, password, stored, log))
        return false;
    if (member.getEncryptionKind() != kEncryptionNone) {
        DataBuffer plain;
        OutputDataBuffer plainOut(plain);
        ZipPipeline p;
        ZipMemberDecoder::setSourceDecryption(p, member, password);
        p.setSourceMemory(stored.getData2(), stored.getSize());
        p.setOutput(&plainOut);
        // This CRC covers bytes that are still shrunk or imploded, so it is compared with nothing;
        // the member's own CRC-32 is checked on the decoded content further down.
        u32 crc = 0;
        if (!p.run(&crc, &log)) return false;
        stored.takeBuffer(plain);
    }
    const u32 size = member.getUncompressedSize();
    const u16 method = member.getMethod();
    const u16 flags = member.getFlags();
    DataBuffer content;
    bool ok = false;
    DecodeStatus status = DecodeStatus::Ok;
    if (method == kMethodShrunk) {
        status = DecodeStatus(Unshrink::decode(stored.getData2(), stored.getSize(), size, content));
        ok = status == DecodeStatus::Ok;
    } else {
        Implode implode;
        implode.setInput(stored.getData2(), stored.getSize());
        implode.setOutputSize(size);
        ok = implode.decode((flags & kFlagImplode8kDictionary) != 0,
                            (flags & kFlagImplodeLiteralTree) != 0, content);
        status = implode.status();
    }
    if (!ok) {
        logMember(log,
                  method == kMethodShrunk ? "Failed to unshrink the member's data"
                                          : "Failed to explode the member's imploded data",
                  member);
        log.logData("reason", decodeStatusText(status));
        return false;
    }
    // A decoder's success does not prove the length, and the CRC test below cannot help for AE-2
    // members and the library's own ciphers, which state no usable CRC.
    if (content.getSize() != size) {
        logMember(log, "The member's data decodes to fewer bytes than its size", member);
        return false;
    }
    u32 crc = 0;
    if (ZipMemberDecoder::statedCrc(member, &crc) &&
        ZipCRC::getCRC(content.getData2(), content.getSize(), nullptr) != crc) {
        logMember(log, "CRC-32 of the decoded data does not match the member's CRC-32", member);
        return false;
    }
    // Nothing reaches out before size and CRC have passed, unlike in the pipeline, which writes
    // while it decodes. An empty member writes nothing.
    if (size != 0 && out.write(content.getData2(), 1, size) != size) {
        logMember(log, "Failed to write the member's content", member);
        return false;
    }
    if (pm) {
        bool abort = false;
        pm->consumeProgress(size, &abort);
    }
    return true;
}

} // namespace

void ZipMemberDecoder::setSourceDecryption(ZipPipeline& p, const ZipWalkEntry& member,
                                           const StringBuffer& password)
{
    // The whole-entry kinds go first and exclude the traditional branch, because ZipPipeline
    // refuses a run with both set. A member without encryption leaves the pipeline as it was.
    if (member.getEncryptionKind() != kEncryptionNone) {
        p.setSourceEncrypted(true);
        p.setDecryption(member.getEncryptionKind(), member.getKeyLength());
        p.setDecryptPassword(password.getString());
    } else if (member.isTraditionallyEncrypted()) {
        p.setTraditionalDecryption(true, member.getCrc32(), member.localHeader.modTime,
                                   member.hasDataDescriptor());
        p.setDecryptPassword(password.getString());
    }
}

bool ZipMemberDecoder::statedCrc(const ZipWalkEntry& member, u32* crc)
{
    // On false *crc is left as it was, so callers must look at the result first.
    const u32 kind = member.getEncryptionKind();
    if (kind == kEncryptionWinZipAes) {
        // AE-2 writes CRC 0 and relies on its authentication code; AE-1 states the CRC.
        if (member.getAesVendorVersion() != kAesVendorVersion1) return false;
    } else if (kind != kEncryptionNone) {
        return false;
    }
    *crc = member.getCrc32();
    return true;
}

bool ZipMemberDecoder::storesContent(const ZipWalkEntry& member)
{
    return member.getMethod() == kMethodStored && member.getEncryptionKind() == kEncryptionNone &&
           !member.isTraditionallyEncrypted();
}

bool ZipMemberDecoder::checkStoredContent(const ZipWalkEntry& member, u32 crc, u64 size,
                                          LogBase& log)
{
    // size is 64 bits wide and compared unshortened: a copy of 4,294,967,301 bytes does not pass
    // for a member of 5.
    if (size != member.getUncompressedSize()) {
        logMember(log, "The member's stored data is not as long as its size", member);
        return false;
    }
    if (crc != member.getCrc32()) {
        logMember(log, "CRC-32 of the stored data does not match the member's CRC-32", member);
        return false;
    }
    return true;
}

bool ZipMemberDecoder::decode(const ZipWalkEntry& member, MemoryData& archive,
                              const StringBuffer& password, const char* tempDir, Output& out,
                              ProgressMonitor* pm, LogBase& log)
{
    // Must come first: it refuses methods without a decoder, so that further down a method that is
    // not shrunk, imploded or deflated can only be stored.
    if (!member.checkDecodable(log)) return false;
    const u32 kind = member.getEncryptionKind();
    if ((kind != kEncryptionNone || member.isTraditionallyEncrypted()) && password.getSize() == 0) {
        logMember(log, "The member is encrypted and no password is set", member);
        return false;
    }
    const u16 method = member.getMethod();
    if (method == kMethodShrunk || method == kMethodImploded)
        return decodeLegacy(member, archive, password, out, pm, log);

    ZipPipeline p;
    ZipMemberDecoder::setSourceDecryption(p, member, password);
    p.setTempDir(tempDir ? tempDir : "");
    p.setProgressMonitor(pm);
    p.setInflate(method == kMethodDeflated);
    p.setDeflate(false);
    p.setOutput(&out);
    u32 crc = 0;
    // Traditionally encrypted members state a CRC too, which catches a wrong password that got
    // past the one check byte.
    if (statedCrc(member, &crc)) p.setExpectedCrc(crc);
    // The size the headers state is that of the content, except for the own ciphers, whose
    // stored layer the pipeline checks.
    if (kind == kEncryptionNone || kind == kEncryptionWinZipAes)
        p.setExpectedSize(member.getUncompressedSize());

    // Both live until decode returns, because the pipeline keeps only a pointer to the one it is
    // given and reads through it in run.
    DataBuffer stored;
    MemDataObjSource stream;
    if (member.getCompressedSize() > ClsZipEntry2::kStreamThreshold &&
        kind != kEncryptionWinZipAes) {
        if (!member.initDataSource(archive, stream, log)) return false;
        p.setSource(&stream);
    } else {
        if (!member.readRawData(archive, stored, log)) return false;
        p.setSourceMemory(stored.getData2(), stored.getSize());
    }
    u32 crcOut = 0;
    if (!p.run(&crcOut, &log)) {
        logMember(log, "Failed to decode the member's data", member);
        return false;
    }
    return true;
}

} // namespace varnock
