// The data operations of ClsZipEntry2: the entry's content uncompressed (inflate and its text
// forms), or compressed as it is or would be stored (copy and its text forms).

#include <varnock/zip/ClsZipEntry2.h>

#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogContextExitor.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ZipMemberDecoder.h>
#include <varnock/zip/ZipPipeline.h>

namespace varnock {

using namespace zipformat;

namespace {

// Room for a member's content: its stated size, but never more than its stored bytes could
// expand to, so that a lying size decides no allocation. Nothing for a member whose stored bytes
// the archive does not hold: its sizes are not to be trusted at all.
u32 contentReservation(const ZipWalkEntry& member)
{
    // The 64-bit arithmetic keeps the product from wrapping: 5,000,000 stored bytes times 1032 is
    // already more than 32 bits can hold. With 10 stored bytes the bound is 11,344, so a stated
    // size of 5,000 reserves 5,200, while a stated size of 4,000,000,000 reserves just 11,344.
    if (!member.isDataUsable()) return 0;
    const u64 bound = u64(member.getCompressedSize()) * 1032 + 1024;
    const u64 stated = u64(member.getUncompressedSize()) + 200;
    const u64 n = stated < bound ? stated : bound;
    return n > kMax32 ? kMax32 : u32(n);
}

} // namespace

// The owner's output encryption as the writers apply it to content of size bytes: traditional
// encryption only for content that is not empty, and for empty content nothing to write at all
// unless WinZip AES (whose salt, verifier and code are written even then). False: nothing to
// write.
bool ClsZipEntry2::setWriteEncryption(ZipCryptParams& params, u32 size) const
{
    // Must run before the caller reads params.encryption, because the owner's settings are filled
    // in here. A size of zero clears passwordProtect and leaves the encryption field as it was, so
    // the answer for empty content depends on that field alone.
    getCryptParams(params);
    if (size != 0) return true;
    params.passwordProtect = 0;
    return params.encryption == kEncryptionWinZipAes;
}

// ---- Uncompressed content

bool ClsZipEntry2::inflateToBuffer(DataBuffer& out, LogBase* logOrNull)
{
    check();
    LogNull discard;
    LogBase& log = logOrNull ? *logOrNull : discard;
    // Cleared before the entry type is looked at, so an entry that lacks its data or its source
    // leaves an empty buffer and not the caller's earlier bytes.
    out.clear();
    switch (m_entryType) {
    case kData:
        if (!m_altData) {
            log.logError("Data object missing for inflate");
            return false;
        }
        return m_altData->appendTo(out);
    case kFile:
        if (!m_name || !m_fileSource) {
            log.logError("File entry is missing filename for inflate.");
            return false;
        }
        // The content is read from the source path as the file is now, not from the entry's name;
        // the name only has to exist.
        return out.loadFileUtf8(m_fileSource->path.getString(), &log);
    case kMapped:
        return inflateMapped(out, log);
    default:
        log.logError("The entry is empty: it holds no data");
        return false;
    }
}

bool ClsZipEntry2::inflateMapped(DataBuffer& out, LogBase& log)
{
    if (!m_walkEntry) {
        log.logError("Internal error: Object is missing for inflating mapped entry");
        return false;
    }
    if (!m_owner) {
        log.logError("Internal error: Zip object missing for inflate");
        return false;
    }
    // The pool is declared at this level so that it outlives the decoding below, which reads
    // through the archive pointer obtained with it.
    MemoryDataPool pool;
    MemoryData* archive = getArchiveData(&pool, log);
    if (archive == nullptr) {
        log.logError("Failed to access Zip contents for inflate");
        return false;
    }
    out.ensureCapacity(contentReservation(*m_walkEntry));
    OutputDataBuffer output(out);
    if (!ZipMemberDecoder::decode(*m_walkEntry, *archive, getSourcePassword(),
                                  m_owner->getTempDir().getString(), output, nullptr, log)) {
        // The decoder writes straight into out, so a failure halfway, such as a checksum found
        // wrong at the end, can leave part of the content there. Clearing it keeps callers from
        // taking a fragment for the whole.
        out.clear();
        return false;
    }
    return true;
}

// Shared by the inflating methods that take no log of their own. Without an owner log stays null,
// which inflateToBuffer accepts by discarding its messages, but the closing message here needs its
// own null test. That message is added after the specific reason, within the same "Inflate"
// context.
bool ClsZipEntry2::inflateInContext(DataBuffer& out, const char* failureText)
{
    check();
    LogBase* log = m_owner ? m_owner->getLog() : nullptr;
    LogContextExitor context(log, "Inflate");
    if (inflateToBuffer(out, log)) return true;
    if (log) log->logError(failureText);
    return false;
}

bool ClsZipEntry2::inflate(DataBuffer& out)
{
    return inflateInContext(out, "Invalid compressed data to inflate");
}

// Converts line ends while copying. With addCR, "a\nb\r\nc" becomes "a\r\nb\r\nc": a CR is put
// only before an LF that lacks one, and a lone CR stays. Without addCR every CR is dropped, lone
// ones too, giving "a\nb\nc". On failure out is not touched.
bool ClsZipEntry2::inflateToString(bool addCR, StringBuffer& out)
{
    DataBuffer content;
    if (!inflateInContext(content, "Invalid compressed data to inflate (A)")) return false;
    StringBuffer text;
    const u8* p = content.getData2();
    const u32 n = content.getSize();
    text.reserve(n);
    for (u32 i = 0; i < n; ++i) {
        if (p[i] == '\r' && !addCR) continue;
        // The test for i == 0 comes first so that an LF at the very start gets its CR without
        // reading before the buffer.
        if (p[i] == '\n' && addCR && (i == 0 || p[i - 1] != '\r')) text.appendChar('\r');
        text.appendChar(char(p[i]));
    }
    out.setStringSb(text);
    return true;
}

// Appends the bytes unconverted, line ends included, to what out already holds; nothing is
// appended when inflating fails.
bool ClsZipEntry2::inflateToString2(StringBuffer& out)
{
    DataBuffer content;
    return inflateInContext(content, "Invalid compressed data to inflate (B)") &&
           out.appendN(content.getData2(), int(content.getSize()));
}

bool ClsZipEntry2::inflateToUnicode(const char* charsetName, XString& out)
{
    DataBuffer content;
    if (!inflateInContext(content, "Invalid compressed data to inflate")) return false;
    DataBuffer utf16;
    EncodingConvert converter;
    converter.convertFromCharset(charsetName ? charsetName : "", codepage::kUtf16Le,
                                 content.getData2(), content.getSize(), utf16);
    // The length is passed in 16-bit units, not bytes: 6 converted bytes make 3 units.
    out.setFromUnicode2(reinterpret_cast<const char16_t*>(utf16.getData2()),
                        int(utf16.getSize() / 2));
    return true;
}

// ---- Compressed content

bool ClsZipEntry2::copyCompressed(DataBuffer& out, LogBase& log)
{
    check();
    out.clear();
    switch (m_entryType) {
    case kMapped: {
        if (!m_owner) {
            log.logError("No zip back pointer for copying compressed data.");
            return false;
        }
        MemoryDataPool pool;
        // A missing walk entry also gives a null archive, so the one test below covers both cases
        // and m_walkEntry can be used freely after it.
        MemoryData* archive = m_walkEntry ? getArchiveData(&pool, log) : nullptr;
        if (archive == nullptr) {
            log.logError("Failed to access Zip contents for copying compressed");
            return false;
        }
        if (!m_walkEntry->readRawData(*archive, out, log)) return false;
        // For a member whose content is merely stored, the raw bytes are the content, so their CRC
        // and length can be checked without decoding. Other members are handed over as read, with
        // no such check.
        if (ZipMemberDecoder::storesContent(*m_walkEntry) &&
            !ZipMemberDecoder::checkStoredContent(
                *m_walkEntry, ZipCRC::getCRC(out.getData2(), out.getSize(), nullptr), out.getSize(),
                log)) {
            out.clear();
            return false;
        }
        return true;
    }
    case kFile: {
        if (!m_name || !m_fileSource) {
            log.logError("File entry is missing filename for inflate.");
            return false;
        }
        OutputDataBuffer output(out);
        u32 compressed = 0, crc = 0;
        bool isDirectory = false;
        // The sizes, CRC and directory flag are required by the call but not needed here. A
        // directory therefore succeeds with out left empty.
        return compressFileToOutput(m_fileSource->path.getString(), &output, log, &compressed, &crc,
                                    &isDirectory);
    }
    case kData: {
        if (!m_altData) {
            log.logError("Data object missing for compressing data.");
            return false;
        }
        OutputDataBuffer output(out);
        u32 compressed = 0, crc = 0;
        return compressDataToOutput(m_altData->getData(), m_altData->getDataSize(), &output, log,
                                    &compressed, &crc);
    }
    default:
        log.logError("The entry is empty: it holds no data");
        return false;
    }
}

bool ClsZipEntry2::copyInContext(DataBuffer& out, const char* contextName)
{
    check();
    LogNull discard;
    // copyCompressed takes its log by reference, so an entry without an owner gets the discarding
    // log. Such an entry still fails there, since each entry type needs the owner.
    LogBase* log = m_owner ? m_owner->getLog() : &discard;
    LogContextExitor context(log, contextName);
    return copyCompressed(out, *log);
}

bool ClsZipEntry2::copy(DataBuffer& out)
{
    return copyInContext(out, "Copy");
}

bool ClsZipEntry2::copyToBase64(StringBuffer& out)
{
    // Emptied before the attempt, so a failed copy leaves no earlier text behind.
    out.clear();
    DataBuffer bytes;
    if (!copyInContext(bytes, "CopyToBase64")) return false;
    ContentCoding coding;
    coding.encodeBase64NoCrLf(bytes.getData2(), bytes.getSize(), out);
    return true;
}

bool ClsZipEntry2::copyToHex(StringBuffer& out)
{
    out.clear();
    DataBuffer bytes;
    if (!copyInContext(bytes, "CopyToBase64")) return false;
    bytes.toHexString(out);
    return true;
}

bool ClsZipEntry2::compressFileToOutput(const char* utf8Path, Output* output, LogBase& log,
                                        u32* compressedSizeOut, u32* crcOut, bool* isDirectoryOut)
{
    check();
    *compressedSizeOut = 0;
    *crcOut = 0;
    *isDirectoryOut = false;
    if (output == nullptr) {
        log.logError("Output pointer is null for compressing file.");
        return false;
    }
    FileInfo info;
    if (!info.loadFileInfoUtf8(utf8Path, &log)) {
        log.logError("Failed to get file information for compressing file.");
        log.logData("filename", utf8Path ? utf8Path : "");
        return false;
    }
    if (!m_owner) {
        log.logError("No zip back pointer for compressing file.");
        return false;
    }
    // Success with nothing written; the flag is what lets the caller tell a directory from an
    // empty file, as both report a size and CRC of zero.
    if (info.isDirectory) {
        *isDirectoryOut = true;
        return true;
    }
    ZipPipeline p;
    // Empty content that needs no writing ends here as a success. The zeros set above are then
    // already right, as the CRC-32 of no bytes is 0.
    if (!setWriteEncryption(p, info.size)) return true;
    // Encrypted content is deflated even when the entry's method is stored; only unencrypted
    // content honours that method.
    const bool deflate = p.encryption != kEncryptionNone || m_compressionMethod != kMethodStored;
    p.setLevel(m_compressionLevel);
    p.setSourceFile(utf8Path);
    if (info.size == 0) p.setSourceEmpty();
    p.setDeflate(deflate);
    p.setOutput(output);
    if (!p.run(crcOut, &log)) {
        log.logError("Failed to compress the file");
        log.logData("filename", utf8Path);
        *crcOut = 0;
        // The compressed size is still zero here, because it is set only after the pipeline has
        // succeeded, so a failed run reports neither value.
        return false;
    }
    *compressedSizeOut = p.getCompressedSize();
    return true;
}

// The counterpart of compressFileToOutput for bytes in memory, with the same order of steps and no
// directory case. Both results are zero unless the pipeline ran to its end.
bool ClsZipEntry2::compressDataToOutput(const u8* data, u32 size, Output* output, LogBase& log,
                                        u32* compressedSizeOut, u32* crcOut)
{
    check();
    *compressedSizeOut = 0;
    *crcOut = 0;
    if (output == nullptr) {
        log.logError("Output pointer is null for compressing data.");
        return false;
    }
    if (!m_owner) {
        log.logError("No zip back pointer for compressing data.");
        return false;
    }
    ZipPipeline p;
    // With size 0 and WinZip AES the run goes on, and the encryption then makes deflate true
    // below; with size 0 and any other setting the output gets no bytes.
    if (!setWriteEncryption(p, size)) return true;
    const bool deflate = p.encryption != kEncryptionNone || m_compressionMethod != kMethodStored;
    p.setLevel(m_compressionLevel);
    p.setSourceMemory(data, size);
    p.setDeflate(deflate);
    p.setOutput(output);
    if (!p.run(crcOut, &log)) {
        log.logError("Failed to compress the data");
        *crcOut = 0;
        return false;
    }
    *compressedSizeOut = p.getCompressedSize();
    return true;
}

} // namespace varnock
