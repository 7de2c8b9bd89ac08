// The writers of ClsZipEntry2: its local record with the data, and its central directory record,
// for each kind of entry, as the archive writer asks for them in its two passes.
//
// A mapped entry (a member of the opened archive) is copied byte for byte when neither its method
// nor its encryption changes, whatever its method; otherwise it is decoded (its own encryption
// removed, checked against its CRC-32 and size) and encoded again with the archive's output
// settings. A copy out of a WinZip AES archive is written either as WinZip AES (method 99 with
// its field) or decrypted under its real method, never as method 99 without the field.
//
// Every writer refuses what the format cannot hold without Zip64 (an archive past 4 GiB, a name
// or comment of more than 65,535 bytes) and fails an entry whose data run fails or comes out
// short: the local header is then not rewritten to claim data, and no central record is due.

#include <varnock/zip/ClsZipEntry2.h>

#include <varnock/foundation/DateParser.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemDataObjSource.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/XString.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ZipMemberDecoder.h>
#include <varnock/zip/ZipPipeline.h>
#include <varnock/zip/ZipRecordOutput.h>

#include <memory>

namespace varnock {

using namespace zipformat;

namespace {

// Bytes copied at once when a member is copied as it is stored.
constexpr u32 kCopyChunk = 256 * 1024;
// Flag bits that describe the stored data itself: they change with the data.
constexpr u16 kDataFlags = kFlagEncrypted | kFlagDataDescriptor | kFlagStrongEncryption | kFlagUtf8;
constexpr u16 kImplodeFlags = kFlagImplode8kDictionary | kFlagImplodeLiteralTree;

bool isOwnCipher(u32 encryption)
{
    return encryption != kEncryptionNone && encryption != kEncryptionWinZipAes;
}

// The encryption a written entry gets from the archive's output settings.
struct OutputEncryption {
    bool aes = false;
    bool own = false;
    bool traditional = false;
    bool any() const { return aes || own || traditional; }
};

OutputEncryption outputEncryption(const ZipCryptParams& out, bool directory, bool empty)
{
    OutputEncryption e;
    if (directory) return e;
    e.aes = out.encryption == kEncryptionWinZipAes;
    e.own = isOwnCipher(out.encryption);
    e.traditional = out.passwordProtect != 0 && out.encryption == kEncryptionNone && !empty;
    return e;
}

bool refuseWithoutPassword(const ZipCryptParams& out, const OutputEncryption& e, LogBase& log)
{
    if (!e.any() || out.password.getSize() > 0) return false;
    log.logError("A password must be set to encrypt the entry");
    return true;
}

// The name as the records carry it, encoded; false (logged) when it is too long.
bool encodeRecordName(const StringBuffer& utf8Name, int codePage, DataBuffer& out, bool* utf8,
                      LogBase& log)
{
    if (utf8Name.getSize() == 0) {
        log.logError("The entry has no name to write");
        return false;
    }
    if (encodeName(utf8Name, codePage, out, utf8)) return true;
    log.logError("The entry name is longer than 65,535 bytes");
    log.logData("filename", utf8Name.getString());
    return false;
}

bool commentFits(const StringBuffer* comment, LogBase& log)
{
    if (comment == nullptr || comment->getSize() <= kMaxFieldLength) return true;
    log.logError("The entry comment is longer than 65,535 bytes");
    return false;
}

// Copies the member's stored bytes to the output as they are, reporting progress in proportion
// to the member's size.
bool copyStored(const ZipWalkEntry& member, MemoryData& archive, ZipRecordOutput& record,
                ProgressMonitor* pm, LogBase& log)
{
    if (!member.isDataUsable()) {
        log.logError(member.getDataProblem());
        log.logData("filename", member.name.getString());
        return false;
    }
    const u32 total = member.getCompressedSize();
    const u64 size = member.getUncompressedSize();
    // Stored plain data is the content: the copy checks it as a decode would.
    const bool plain = ZipMemberDecoder::storesContent(member);
    u32 crc = 0;
    u64 reported = 0;
    u32 done = 0;
    while (done < total) {
        u32 got = 0;
        const u32 want = total - done < kCopyChunk ? total - done : kCopyChunk;
        const u8* p = archive.getMemDataUpTo(member.getDataOffset() + done, want, &got);
        if (p == nullptr || got == 0) {
            log.logError("Failed to access compressed data (1)");
            log.logData("filename", member.name.getString());
            return false;
        }
        if (got > want) got = want;
        if (!record.write(p, got)) return false;
        if (plain) crc = ZipCRC::updateCRC(crc, p, got);
        done += got;
        if (pm) {
            const u64 due = size * done / total;
            bool abort = false;
            pm->consumeProgress(u32(due - reported), &abort);
            reported = due;
        }
    }
    if (pm && reported < size) {
        bool abort = false;
        pm->consumeProgress(u32(size - reported), &abort);
    }
    return !plain || ZipMemberDecoder::checkStoredContent(member, crc, total, log);
}

void logFailedFile(LogBase& log, const char* text, const StringBuffer& name)
{
    log.logError(text);
    log.logData("filename", name.getString());
}

} // namespace

void ClsZipEntry2::buildRecordName(StringBuffer& out) const
{
    StringBuffer name;
    getFileNameUtf8(name);
    if (m_owner && m_owner->get_DiscardPaths()) name.stripDirectory();
    out.clear();
    if (m_owner) out.setStringSb(m_owner->getPathPrefix());
    out.appendSb(name);
    out.replaceChar('\\', '/');
}

bool ClsZipEntry2::writeLocalEntry(Output* output, u32& runningOffset, ProgressMonitor* progress,
                                   LogBase& log, u32& compressedSizeOut, u32& crcOut,
                                   MemoryDataPool* pool, int oemCodePage)
{
    check();
    if (m_entryType == kEmpty) return true;
    if (output == nullptr) {
        log.logError("NULL output in zipEntry");
        return false;
    }
    compressedSizeOut = 0;
    crcOut = 0;
    switch (m_entryType) {
    case kMapped:
        return writeMappedLocal(output, runningOffset, progress, log, compressedSizeOut, crcOut,
                                pool, oemCodePage);
    case kFile:
        return writeFileLocal(output, runningOffset, progress, log, compressedSizeOut, crcOut,
                              oemCodePage);
    default:
        return writeDataLocal(output, runningOffset, progress, log, compressedSizeOut, crcOut,
                              oemCodePage);
    }
}

bool ClsZipEntry2::writeCentralRecord(Output* output, u32& runningOffset, LogBase& log,
                                      MemoryDataPool* /*pool*/, int oemCodePage)
{
    check();
    if (m_entryType == kEmpty) return true;
    if (output == nullptr) {
        log.logError("NULL output in zipDirEntry");
        return false;
    }
    if (!commentFits(m_comment.get(), log)) return false;
    switch (m_entryType) {
    case kMapped:
        return writeMappedCentral(output, runningOffset, log, oemCodePage);
    case kFile:
        return writeFileCentral(output, runningOffset, log, oemCodePage);
    default:
        return writeDataCentral(output, runningOffset, log, oemCodePage);
    }
}

bool ClsZipEntry2::writeToSimpleArchive(SimpleArchive* /*archive*/, LogBase& log)
{
    check();
    log.logError("Writing entries into the record archive of a self-extractor is not available: "
                 "the self-extractor subsystem is not part of this build yet");
    return false;
}

// ---- Mapped entries

namespace {

// How a member of the opened archive reaches the new archive.
enum class MappedRoad {
    // A directory, or an empty file: a header and nothing else (WinZip AES still writes its
    // salt, verifier and code).
    NoData,
    // The stored bytes as they are: neither the method nor the encryption changes.
    Copy,
    // One pipeline run over the stored bytes: their encryption removed, then stored, deflated,
    // passed through and encrypted as the output asks.
    Pipeline,
    // Decoded whole first (shrunk or imploded data, deflated data to be stored, or a WinZip AES
    // member of AE-2, whose headers hold no CRC, going to an archive that needs one), then
    // encoded from the content.
    DecodeThenEncode,
};

struct MappedPlan {
    MappedRoad road = MappedRoad::Copy;
    OutputEncryption enc;
    // The method of the data as written (inside WinZip AES: its actual method).
    u16 dataMethod = kMethodStored;
    bool empty = false;
};

// Whether the member's stored bytes may be copied under the output settings: no encryption on
// either side, or the same WinZip AES or own-cipher encryption with the same key and password.
bool sameEncryption(const ZipWalkEntry& w, const ZipCryptParams& out, const OutputEncryption& enc,
                    const StringBuffer& sourcePassword)
{
    const u32 kind = w.getEncryptionKind();
    if (kind == kEncryptionNone && !w.isTraditionallyEncrypted()) return !enc.any();
    const bool sameKey =
        out.encryptKeyLength == w.getKeyLength() && out.password.equalsSb(sourcePassword);
    if (kind == kEncryptionWinZipAes) return enc.aes && sameKey;
    if (isOwnCipher(kind)) return enc.own && out.encryption == kind && sameKey;
    return false;
}

MappedPlan planMapped(const ZipWalkEntry& w, u8 compressionMethod, bool directory,
                      const ZipCryptParams& out, const StringBuffer& sourcePassword)
{
    MappedPlan plan;
    const u32 size = w.getUncompressedSize();
    // A lying "empty" member whose CRC says otherwise is decoded, and then fails its checks.
    plan.empty = size == 0 && (w.getCrc32() == 0 || w.getEncryptionKind() != kEncryptionNone);
    plan.enc = outputEncryption(out, directory, plan.empty);
    const u16 sourceMethod = w.getMethod();
    if (directory || (plan.empty && !plan.enc.aes)) {
        plan.road = MappedRoad::NoData;
        return plan;
    }
    // The entry keeps its member's method unless the application chose 0 or 8 in its place.
    const bool keepMethod =
        (compressionMethod != kMethodStored && compressionMethod != kMethodDeflated) ||
        compressionMethod == sourceMethod;
    if (keepMethod && sameEncryption(w, out, plan.enc, sourcePassword)) {
        plan.road = MappedRoad::Copy;
        plan.dataMethod = sourceMethod;
        return plan;
    }
    // Encoded again: WinZip AES data is deflated (stored when empty), the own ciphers and plain
    // output take the entry's method, where only 0 and 8 can be written.
    if (plan.enc.aes)
        plan.dataMethod = plan.empty ? kMethodStored : kMethodDeflated;
    else if (keepMethod)
        plan.dataMethod = sourceMethod == kMethodStored ? kMethodStored : kMethodDeflated;
    else
        plan.dataMethod = compressionMethod;
    const bool legacy = sourceMethod == kMethodShrunk || sourceMethod == kMethodImploded;
    const bool inflateToStore = sourceMethod == kMethodDeflated && plan.dataMethod == kMethodStored;
    u32 crc = 0;
    const bool passThrough = sourceMethod == kMethodDeflated &&
                             plan.dataMethod == kMethodDeflated && !w.isTraditionallyEncrypted() &&
                             !isOwnCipher(w.getEncryptionKind());
    const bool needsCrc = passThrough && !plan.enc.aes && !ZipMemberDecoder::statedCrc(w, &crc);
    plan.road = (legacy || inflateToStore || needsCrc) ? MappedRoad::DecodeThenEncode
                                                       : MappedRoad::Pipeline;
    return plan;
}

// A temporary file that is deleted when it goes out of scope.
class TempFile {
public:
    ~TempFile()
    {
        if (path.getSize() > 0) FileSys::deleteFileUtf8(path.getString(), nullptr);
    }
    StringBuffer path;
};

} // namespace

bool ClsZipEntry2::writeMappedLocal(Output* output, u32& runningOffset, ProgressMonitor* progress,
                                    LogBase& log, u32& compressedSizeOut, u32& crcOut,
                                    MemoryDataPool* pool, int oemCodePage)
{
    setWritten(false);
    if (!m_owner || !m_walkEntry) {
        log.logError("Internal Error: cannot write mapped entry");
        return false;
    }
    m_centralInfo.reset();
    MemoryData* archive = getArchiveData(pool, log);
    if (archive == nullptr) {
        log.logError("Failed to access data to write mapped Zip entry.");
        return false;
    }
    const ZipWalkEntry& w = *m_walkEntry;
    const ZipCryptParams& crypt = m_owner->getOutputCryptParams();
    const StringBuffer& sourcePassword = getSourcePassword();
    const bool directory = isDirectory();
    const MappedPlan plan = planMapped(w, m_compressionMethod, directory, crypt, sourcePassword);
    const OutputEncryption& enc = plan.enc;
    const u32 size = directory ? 0 : w.getUncompressedSize();
    const bool decodes =
        plan.road == MappedRoad::Pipeline || plan.road == MappedRoad::DecodeThenEncode;
    // Method 99 without its field is no valid member: it is neither decoded nor copied.
    const bool aesWithoutField =
        w.localHeader.method == kMethodAes && w.getEncryptionKind() != kEncryptionWinZipAes;
    if (plan.road == MappedRoad::Copy && aesWithoutField && !w.checkDecodable(log)) return false;
    if (decodes) {
        if (!w.checkDecodable(log)) return false;
        if ((w.getEncryptionKind() != kEncryptionNone || w.isTraditionallyEncrypted()) &&
            sourcePassword.getSize() == 0) {
            logFailedFile(log, "The member is encrypted and no password is set", w.name);
            return false;
        }
    }
    if (plan.road != MappedRoad::Copy && refuseWithoutPassword(crypt, enc, log)) return false;

    StringBuffer utf8Name;
    buildRecordName(utf8Name);
    DataBuffer name;
    bool utf8 = false;
    if (!encodeRecordName(utf8Name, oemCodePage, name, &utf8, log)) return false;

    // The header: the member's, with what the new data changes.
    const bool aesField =
        enc.aes || (plan.road == MappedRoad::Copy && w.getEncryptionKind() == kEncryptionWinZipAes);
    const bool ownRecord = enc.own && !directory;
    const bool encrypted = aesField || enc.traditional;
    ZipLocalHeader h = w.localHeader;
    if (!w.hasLocalHeader()) {
        h.versionNeeded = w.centralRecord.versionNeeded;
        h.flags = w.centralRecord.flags;
        h.modTime = w.centralRecord.modTime;
        h.modDate = w.centralRecord.modDate;
    }
    h.signature = kLocalHeaderSignature;
    u16 flags = u16(h.flags & ~kDataFlags);
    if (plan.road != MappedRoad::Copy || directory) flags = u16(flags & ~kImplodeFlags);
    h.flags = u16(flags | (encrypted ? kFlagEncrypted : 0) | (utf8 ? kFlagUtf8 : 0));
    h.method = aesField ? kMethodAes : plan.dataMethod;
    const u16 versionNeeded = directory                                   ? kVersionDirectory
                              : (h.method == kMethodStored && !encrypted) ? kVersionDirectory
                                                                          : kVersionDeflated;
    // A copy keeps what its member needs; data encoded anew needs what the new form needs.
    if (plan.road != MappedRoad::Copy || h.versionNeeded < versionNeeded)
        h.versionNeeded = versionNeeded;
    h.crc32 = 0;
    h.compressedSize = 0;
    h.uncompressedSize = size;
    h.nameLength = u16(name.getSize());
    h.extraLength = aesField ? u16(kAesFieldSize) : ownRecord ? u16(kOwnRecordSize) : 0;

    auto cache = std::make_unique<ZipEntryCache>();
    cache->dosTime = h.modTime;
    cache->dosDate = h.modDate;
    cache->uncompressedSize = size;
    cache->localHeaderOffset = runningOffset;
    cache->versionNeeded = h.versionNeeded;
    cache->method = h.method;
    cache->flags = h.flags;
    if (aesField) {
        cache->hasAesField = true;
        if (enc.aes && plan.road != MappedRoad::Copy)
            writeAesField(cache->aesField, crypt.encryptKeyLength, plan.dataMethod);
        else
            writeAesField(cache->aesField, w.getKeyLength(), plan.dataMethod);
        if (plan.road == MappedRoad::Copy && w.getAesVendorVersion() == kAesVendorVersion1)
            writeLe16(cache->aesField + kExtraBlockHeaderSize + kAesVendorVersionPos,
                      kAesVendorVersion1);
    }

    ZipRecordOutput record(*output, runningOffset, &log);
    const u32 headerPosition = record.position();
    if (!record.writeLocalHeader(h) || !record.write(name.getData2(), name.getSize())) return false;
    u32 ownRecordPosition = 0;
    if (aesField) {
        if (!record.write(cache->aesField, kAesFieldSize)) return false;
    } else if (ownRecord && !record.reserveOwnRecord(&ownRecordPosition)) {
        return false;
    }

    const u32 dataStart = record.position();
    u32 crc = 0;
    u32 layerSize = size;
    bool ok = true;
    switch (plan.road) {
    case MappedRoad::NoData:
        break;
    case MappedRoad::Copy:
        ok = copyStored(w, *archive, record, progress, log);
        crc = w.getCrc32();
        break;
    case MappedRoad::Pipeline:
        ok = encodeMapped(*archive, plan.dataMethod, enc.traditional, nullptr, output, progress,
                          log, &crc, &layerSize);
        break;
    case MappedRoad::DecodeThenEncode:
        ok = decodeThenEncodeMapped(*archive, plan.dataMethod, enc.traditional, output, progress,
                                    log, &crc, &layerSize);
        break;
    }
    const u32 written = record.position() - dataStart;
    // The copy accounted for itself; the pipeline wrote past the record's back.
    if (plan.road == MappedRoad::Pipeline || plan.road == MappedRoad::DecodeThenEncode) {
        if (!record.account(written)) return false;
    }
    if (!ok) return false;
    if (enc.aes && plan.road != MappedRoad::Copy) crc = 0;

    h.crc32 = crc;
    h.compressedSize = written;
    if (ownRecord && plan.road != MappedRoad::NoData) h.uncompressedSize = layerSize;
    cache->crc32 = crc;
    cache->compressedSize = written;
    if (!record.rewriteLocalHeader(headerPosition, h) ||
        (ownRecord &&
         !record.rewriteOwnRecord(ownRecordPosition, crypt.encryption, crypt.encryptKeyLength)))
        return false;
    compressedSizeOut = written;
    crcOut = crc;
    m_centralInfo = std::move(cache);
    setWritten(true);
    return true;
}

// One pipeline run into the output, under the output encryption, from the member's stored bytes
// or, when content is given, from its decoded content (in memory, or in the file at its path).
// *crc: the CRC-32 of the content, whichever road the data took (under the own ciphers that of
// the cipher layer, whose size goes to *layerSize).
bool ClsZipEntry2::encodeMapped(MemoryData& archive, u16 dataMethod, bool traditional,
                                const MappedContent* content, Output* output,
                                ProgressMonitor* progress, LogBase& log, u32* crc, u32* layerSize)
{
    const ZipWalkEntry& w = *m_walkEntry;
    const ZipCryptParams& crypt = m_owner->getOutputCryptParams();
    ZipPipeline p;
    p.copyFrom(crypt);
    if (!traditional) p.passwordProtect = 0;
    p.setLevel(m_compressionLevel);
    p.setProgressMonitor(progress);
    p.setTempDir(m_owner->getTempDir().getString());
    p.setOutput(output);
    p.setDeflate(dataMethod == kMethodDeflated);
    DataBuffer stored;
    MemDataObjSource stream;
    bool passThrough = false;
    if (content != nullptr && content->path != nullptr) {
        p.setSourceFile(content->path);
        if (w.getUncompressedSize() == 0) p.setSourceEmpty();
    } else if (content != nullptr) {
        p.setSourceMemory(content->data.getData2(), content->data.getSize());
    } else {
        const u16 sourceMethod = w.getMethod();
        ZipMemberDecoder::setSourceDecryption(p, w, getSourcePassword());
        p.setInflate(sourceMethod == kMethodDeflated);
        passThrough = sourceMethod == kMethodDeflated && dataMethod == kMethodDeflated &&
                      !w.isTraditionallyEncrypted() && !isOwnCipher(w.getEncryptionKind());
        // What the run sees of the content is checked where it sees it.
        u32 stated = 0;
        if (!passThrough && !isOwnCipher(w.getEncryptionKind()) && !isOwnCipher(crypt.encryption)) {
            if (ZipMemberDecoder::statedCrc(w, &stated)) p.setExpectedCrc(stated);
            p.setExpectedSize(w.getUncompressedSize());
        }
        // Large members stream out of the archive, except into WinZip AES decryption, which
        // the pipeline does in memory, and into traditional encryption, which reads its source
        // twice.
        if (w.getCompressedSize() > kStreamThreshold &&
            w.getEncryptionKind() != kEncryptionWinZipAes && !traditional) {
            if (!w.initDataSource(archive, stream, log)) return false;
            p.setSource(&stream);
        } else {
            if (!w.readRawData(archive, stored, log)) return false;
            p.setSourceMemory(stored.getData2(), stored.getSize());
        }
    }
    u32 runCrc = 0;
    if (!p.run(&runCrc, &log)) {
        logFailedFile(log, "Failed to write the member's data again", w.name);
        return false;
    }
    // A pass-through copies compressed bytes, whose CRC is not the content's: the member's
    // stands. Under the own ciphers the CRC is that of the cipher layer, which the run reports.
    *crc = passThrough && !isOwnCipher(crypt.encryption) ? w.getCrc32() : runCrc;
    *layerSize = p.getUncompressedSize();
    return true;
}

// Decodes the member whole (into memory, or a temporary file when it is large), then encodes the
// content.
bool ClsZipEntry2::decodeThenEncodeMapped(MemoryData& archive, u16 dataMethod, bool traditional,
                                          Output* output, ProgressMonitor* progress, LogBase& log,
                                          u32* crc, u32* layerSize)
{
    const ZipWalkEntry& w = *m_walkEntry;
    const char* tempDir = m_owner->getTempDir().getString();
    const StringBuffer& password = getSourcePassword();
    MappedContent content;
    if (w.getUncompressedSize() <= kStreamThreshold) {
        OutputDataBuffer contentOut(content.data);
        return ZipMemberDecoder::decode(w, archive, password, tempDir, contentOut, nullptr, log) &&
               encodeMapped(archive, dataMethod, traditional, &content, output, progress, log, crc,
                            layerSize);
    }
    // Decrypted content never sits in a file that others can read or guess: the temporary file
    // is created exclusively with mode 0600, and deleted on every path.
    TempFile temp;
    if (!FileSys::getTempFilenameUtf8("vnZ.dat", tempDir, temp.path)) {
        log.logError("Failed to create a temporary file for the member's content");
        return false;
    }
    {
        std::unique_ptr<OutputFile> file(OutputFile::createOutputFile(temp.path.getString(), &log));
        if (!file || !ZipMemberDecoder::decode(w, archive, password, tempDir, *file, nullptr, log))
            return false;
    }
    content.path = temp.path.getString();
    return encodeMapped(archive, dataMethod, traditional, &content, output, progress, log, crc,
                        layerSize);
}

bool ClsZipEntry2::writeMappedCentral(Output* output, u32& runningOffset, LogBase& log,
                                      int oemCodePage)
{
    if (!m_centralInfo) {
        log.logError("Internal error: No cache setup for writing mapped directory entry");
        return false;
    }
    if (!m_owner) {
        log.logError("Internal error: No Zip back-pointer for writing mapped directory entry");
        return false;
    }
    if (!m_walkEntry) {
        log.logError("Internal error: NULL walk entry for writing mapped directory entry");
        return false;
    }
    const ZipWalkEntry& w = *m_walkEntry;
    const ZipEntryCache& c = *m_centralInfo;
    StringBuffer utf8Name;
    buildRecordName(utf8Name);
    DataBuffer name;
    bool utf8 = false;
    if (!encodeRecordName(utf8Name, oemCodePage, name, &utf8, log)) return false;

    ZipCentralRecord r;
    if (w.hasCentralRecord()) {
        r = w.centralRecord;
    } else {
        r.modTime = c.dosTime;
        r.modDate = c.dosDate;
        r.externalAttributes = isDirectory() ? kAttributeDirectory : 0;
    }
    r.signature = kCentralHeaderSignature;
    r.versionNeeded = c.versionNeeded;
    r.flags = c.flags;
    r.method = c.method;
    r.crc32 = c.crc32;
    r.compressedSize = c.compressedSize;
    r.uncompressedSize = c.uncompressedSize;
    r.nameLength = u16(name.getSize());
    r.extraLength = c.hasAesField ? u16(kAesFieldSize) : 0;
    r.commentLength = m_comment ? u16(m_comment->getSize()) : 0;
    // One disk only.
    r.diskNumberStart = 0;
    r.localHeaderOffset = c.localHeaderOffset;
    ZipRecordOutput record(*output, runningOffset, &log);
    return record.writeCentralEntry(r, name, c.hasAesField ? c.aesField : nullptr,
                                    m_comment ? m_comment->getString() : nullptr,
                                    m_comment ? m_comment->getSize() : 0);
}

// ---- File entries

bool ClsZipEntry2::writeFileLocal(Output* output, u32& runningOffset, ProgressMonitor* progress,
                                  LogBase& log, u32& compressedSizeOut, u32& crcOut,
                                  int oemCodePage)
{
    if (!m_fileSource) {
        log.logError("Internal Error: Full filename is missing for file entry.");
        return false;
    }
    setWritten(false);
    m_centralInfo.reset();
    if (!m_owner) {
        log.logError("Failed to Zip: reason = 1 (no back ref)");
        return false;
    }
    if (!m_name) {
        log.logError("Failed to Zip: reason = 2");
        return false;
    }
    if (m_name->getSize() == 0) {
        log.logError("Failed to Zip: reason = 3");
        return false;
    }
    if (m_fileSource->path.getSize() == 0) {
        log.logError("Failed to Zip: reason = 5");
        return false;
    }
    const ZipCryptParams& crypt = m_owner->getOutputCryptParams();
    if (crypt.encryption != kEncryptionNone) {
        m_compressionMethod = kMethodDeflated;
        m_compressionLevel = 6;
    }
    const char* path = m_fileSource->path.getString();
    FileInfo info;
    if (!info.loadFileInfoUtf8(path, &log)) {
        XString curDir;
        FileSys::getCurrentDirX(curDir);
        log.logData("curDir", curDir.getUtf8());
        logFailedFile(log, "Failed to obtain file information", *m_name);
        return false;
    }
    auto cache = std::make_unique<ZipEntryCache>();
    if (m_fileSource->fileDateTime != 0.0) {
        SYSTEMTIME st{};
        DateParser::oleDateToSystemTime(&m_fileSource->fileDateTime, &st);
        systemTimeToDosDateTime(st, &cache->dosDate, &cache->dosTime);
    } else {
        info.getDosDateTime(&cache->dosDate, &cache->dosTime);
    }
    cache->externalAttributes = info.attributes;
    cache->uncompressedSize = info.size;
    const bool directory = info.isDirectory;
    if (directory) setDirectory(true);
    if (directory && m_owner->get_DiscardPaths()) return true;

    StringBuffer utf8Name;
    buildRecordName(utf8Name);
    if (directory && utf8Name.lastChar() != '/') utf8Name.appendChar('/');
    DataBuffer name;
    bool utf8 = false;
    if (!encodeRecordName(utf8Name, oemCodePage, name, &utf8, log)) return false;
    if (!directory) {
        ScopedFileHandle probe(FileSys::openFileForRead(path, &log));
        if (!probe.isOpen()) {
            logFailedFile(log, "Open failure #1", *m_name);
            return false;
        }
    }
    const bool empty = info.size == 0;
    const OutputEncryption enc = outputEncryption(crypt, directory, empty);
    if (refuseWithoutPassword(crypt, enc, log)) return false;
    if (directory || (empty && !enc.aes)) m_compressionMethod = kMethodStored;

    ZipLocalHeader h;
    h.signature = kLocalHeaderSignature;
    h.versionNeeded = directory ? kVersionDirectory : kVersionDeflated;
    h.flags = u16(((enc.aes || enc.traditional) ? kFlagEncrypted : 0) | (utf8 ? kFlagUtf8 : 0));
    h.method = enc.aes ? kMethodAes : m_compressionMethod;
    h.modTime = cache->dosTime;
    h.modDate = cache->dosDate;
    h.uncompressedSize = directory ? 0 : info.size;
    h.nameLength = u16(name.getSize());
    h.extraLength = enc.aes ? u16(kAesFieldSize) : enc.own ? u16(kOwnRecordSize) : 0;
    cache->versionNeeded = h.versionNeeded;
    cache->method = h.method;
    cache->flags = h.flags;
    cache->localHeaderOffset = runningOffset;
    if (enc.aes) {
        cache->hasAesField = true;
        writeAesField(cache->aesField, crypt.encryptKeyLength,
                      empty ? kMethodStored : kMethodDeflated);
    }

    ZipRecordOutput record(*output, runningOffset, &log);
    const u32 headerPosition = record.position();
    if (!record.writeLocalHeader(h) || !record.write(name.getData2(), name.getSize())) return false;
    u32 ownRecordPosition = 0;
    if (enc.aes) {
        if (!record.write(cache->aesField, kAesFieldSize)) return false;
    } else if (enc.own && !record.reserveOwnRecord(&ownRecordPosition)) {
        return false;
    }
    if (directory) {
        m_centralInfo = std::move(cache);
        setWritten(true);
        return true;
    }

    u32 crc = 0;
    u32 compressed = 0;
    u32 consumed = 0;
    if (!empty || enc.aes) {
        const u32 dataStart = record.position();
        ZipPipeline p;
        p.copyFrom(crypt);
        if (!enc.traditional) p.passwordProtect = 0;
        p.setLevel(m_compressionLevel);
        p.setProgressMonitor(progress);
        p.setOutput(output);
        p.setSourceFile(path);
        if (empty) p.setSourceEmpty();
        p.setDeflate(m_compressionMethod != kMethodStored);
        const bool ran = p.run(&crc, &log);
        const u32 written = record.position() - dataStart;
        if (!record.account(written)) return false;
        if (!ran) {
            logFailedFile(log, "Failed to compress the file into the archive", *m_name);
            return false;
        }
        consumed = p.getUncompressedSize();
        // The own ciphers report the size of their layer; every other road the file's bytes.
        if (written != p.getCompressedSize() || (!enc.own && consumed != info.size)) {
            logFailedFile(log, "The file changed while it was read, or was not read whole",
                          *m_name);
            return false;
        }
        compressed = written;
        if (enc.aes) crc = 0;
    }
    h.crc32 = crc;
    h.compressedSize = compressed;
    h.uncompressedSize = consumed;
    cache->crc32 = crc;
    cache->compressedSize = compressed;
    if (!record.rewriteLocalHeader(headerPosition, h) ||
        (enc.own &&
         !record.rewriteOwnRecord(ownRecordPosition, crypt.encryption, crypt.encryptKeyLength)))
        return false;
    compressedSizeOut = compressed;
    crcOut = crc;
    m_centralInfo = std::move(cache);
    setWritten(true);
    return true;
}

bool ClsZipEntry2::writeFileCentral(Output* output, u32& runningOffset, LogBase& log,
                                    int oemCodePage)
{
    if (!m_centralInfo) {
        log.logError("No cache setup for writing file directory entry");
        return false;
    }
    if (!m_owner) {
        log.logError("No Zip back-pointer for writing file directory entry");
        return false;
    }
    if (!m_name) {
        log.logError("No filename while writing Zip file directory entry");
        return false;
    }
    const ZipEntryCache& c = *m_centralInfo;
    const bool directory = isDirectory();
    StringBuffer utf8Name;
    buildRecordName(utf8Name);
    if (directory && utf8Name.lastChar() != '/') utf8Name.appendChar('/');
    DataBuffer name;
    bool utf8 = false;
    if (!encodeRecordName(utf8Name, oemCodePage, name, &utf8, log)) return false;

    ZipCentralRecord r;
    r.signature = kCentralHeaderSignature;
    r.setMaker(utf8, directory, c.externalAttributes);
    r.versionNeeded = c.versionNeeded;
    r.flags = c.flags;
    r.method = c.method;
    r.modTime = c.dosTime;
    r.modDate = c.dosDate;
    r.crc32 = directory ? 0 : c.crc32;
    r.compressedSize = c.compressedSize;
    r.uncompressedSize = directory ? 0 : c.uncompressedSize;
    r.nameLength = u16(name.getSize());
    r.extraLength = c.hasAesField ? u16(kAesFieldSize) : 0;
    r.commentLength = m_comment ? u16(m_comment->getSize()) : 0;
    r.localHeaderOffset = c.localHeaderOffset;
    ZipRecordOutput record(*output, runningOffset, &log);
    return record.writeCentralEntry(r, name, c.hasAesField ? c.aesField : nullptr,
                                    m_comment ? m_comment->getString() : nullptr,
                                    m_comment ? m_comment->getSize() : 0);
}

// ---- Data entries

bool ClsZipEntry2::writeDataLocal(Output* output, u32& runningOffset, ProgressMonitor* progress,
                                  LogBase& log, u32& compressedSizeOut, u32& crcOut,
                                  int oemCodePage)
{
    if (!m_name) {
        log.logError("No filename while writing Zip data file entry");
        return false;
    }
    if (!m_altData) {
        log.logError("No data object while writing Zip data file entry");
        return false;
    }
    StringBuffer utf8Name;
    buildRecordName(utf8Name);
    ZipCryptParams crypt;
    getCryptParams(crypt);
    const bool ok = m_altData->writeLocalEntry(output, &runningOffset, utf8Name.getString(),
                                               m_compressionMethod, m_compressionLevel, progress,
                                               &log, &crypt, oemCodePage);
    // A data entry is due a central record from its creation, unless this write failed.
    setWritten(ok);
    if (!ok) return false;
    compressedSizeOut = m_altData->getCompressedSize();
    crcOut = m_altData->getCrc();
    return true;
}

bool ClsZipEntry2::writeDataCentral(Output* output, u32& runningOffset, LogBase& log,
                                    int oemCodePage)
{
    if (!m_name) {
        log.logError("No filename while writing Zip data directory entry");
        return false;
    }
    if (!m_altData) {
        log.logError("No data object while writing Zip data directory entry");
        return false;
    }
    StringBuffer utf8Name;
    buildRecordName(utf8Name);
    ZipCryptParams crypt;
    getCryptParams(crypt);
    return m_altData->writeCentralEntry(output, &runningOffset, utf8Name.getString(),
                                        m_comment ? m_comment->getString() : nullptr, &crypt, &log,
                                        oemCodePage);
}

} // namespace varnock
