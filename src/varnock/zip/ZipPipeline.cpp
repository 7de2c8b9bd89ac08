/*
 * Moves one entry's data from a source to an Output, decrypting, inflating, deflating and
 * encrypting on the way as configured. run resets the results and calls runSteps, which first
 * peels off an own-cipher layer through temporary files, then opens the Source, sets up the
 * Decoder for WinZip AES or traditional encryption, and picks one route: inflate only, plain
 * (store or compress), pass-through, or own cipher. The routes send their passes through
 * runDecoded, which puts the decryption stage in front and finds the cause of a failure. A Source
 * can be rewound unless it is a stream, which the two passes of traditional encryption depend on.
 * Settings are made before run; the decryption switches are used up by it.
 */
#include <varnock/zip/ZipPipeline.h>

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/foundation/CrcProcessor.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/FileDataSource.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/zip/CrcOutput.h>
#include <varnock/zip/DeflateProcessor.h>
#include <varnock/zip/InflateProcessor.h>
#include <varnock/zip/PipelineHelp.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/PwdProtectOutput.h>
#include <varnock/zip/WinZipAes.h>
#include <varnock/zip/WinZipAesContext.h>
#include <varnock/zip/WinZipAesDecryptProcessor.h>
#include <varnock/zip/WinZipAesOutput.h>
#include <varnock/zip/ZipDecodeProcessor.h>
#include <varnock/zip/ZipFormat.h>

#include <cstdio>
#include <cstring>
#include <string.h>

namespace varnock {

namespace {

// Base names for the temporary files: the layer before encryption or decryption, the password
// cipher's output, and the decrypted result.
constexpr const char* kTempBase = "vnZ.dat";
constexpr const char* kEncryptedTempBase = "vnAes.dat";
constexpr const char* kDecryptedTempBase = "vnFile.dat";

// The password cipher's algorithm number for an encryption code: 1 AES, 2 Twofish, any other
// Blowfish.
int passwordCipher(u32 encryption)
{
    // Callers must keep out 0 and 4 (WinZip AES), which would both come out as Blowfish here;
    // runSteps sends those kinds elsewhere.
    return encryption == 1   ? EasyCrypt::ALGORITHM_AES
           : encryption == 2 ? EasyCrypt::ALGORITHM_TWOFISH
                             : EasyCrypt::ALGORITHM_BLOWFISH;
}

void logHex(LogBase& log, const char* name, u32 value)
{
    // Eight hex digits and the terminator fit well within 16; 0x1A2B is logged as 00001A2B.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    log.logData(name, text);
}

void wipe(StringBuffer& secret)
{
    // The whole capacity is overwritten, not just the current length, because a longer text held
    // earlier may remain behind the terminator. explicit_bzero is used since a compiler may drop a
    // plain memset of memory that is not read again.
    const int capacity = secret.getCapacity();
    if (capacity > 0) explicit_bzero(secret.pCharAt(0), size_t(capacity));
    secret.clear();
}

} // namespace

// ---- Temporary files of one run: every file still listed is deleted when the run ends.

class ZipPipeline::TempFiles {
public:
    TempFiles() = default;
    // Runs on every way out of a run, early returns included, so the routes need no cleanup of
    // their own. Failed deletions are not reported.
    ~TempFiles()
    {
        for (const std::string& path : m_paths)
            FileSys::deleteFileUtf8(path.c_str(), nullptr);
    }
    // Two objects with the same list would both delete its files.
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

    // A new file (exclusive, mode 0600), open for writing; kInvalidFileHandle when it cannot be
    // made (logged).
    int create(const char* base, const char* directory, std::string& path, LogBase& log)
    {
        // The file is listed as soon as it exists, so a later failure cannot leave it behind. The
        // returned handle belongs to the caller, who closes it; on failure path keeps its old
        // value.
        StringBuffer name;
        const int handle = FileSys::createTempFileUtf8(base, directory, name, &log);
        if (handle == kInvalidFileHandle) return handle;
        path = name.getString();
        m_paths.push_back(path);
        return handle;
    }
    // Deletes the file now (when it is one of this run's).
    void remove(const std::string& path)
    {
        // A path that is not listed is left alone, so this can never delete a source file that
        // belongs to the caller.
        for (size_t i = 0; i < m_paths.size(); ++i) {
            if (m_paths[i] != path) continue;
            FileSys::deleteFileUtf8(path.c_str(), nullptr);
            // erase shifts the later elements, so the loop ends here instead of going on with the
            // old index.
            m_paths.erase(m_paths.begin() + long(i));
            return;
        }
    }

private:
    std::vector<std::string> m_paths;
};

// ---- The source of the route: memory, a file, or the caller's stream.

class ZipPipeline::Source {
public:
    enum class Kind { Memory, File, Stream };

    Kind kind = Kind::Memory;
    const u8* data = nullptr;
    // Counts for a memory source only; a file uses fileSize and a stream has neither.
    u32 size = 0;
    std::string path;
    u32 fileSize = 0;
    DataSource* stream = nullptr;
    // Bytes taken off the front (a traditional encryption header).
    u32 skip = 0;

    bool openMemory(const u8* bytes, u32 n)
    {
        // The bytes are not copied and must outlive the Source. It cannot fail and returns true so
        // that openSource can hand the result on for every kind alike.
        kind = Kind::Memory;
        data = bytes;
        size = n;
        m_memory.initSource(bytes, n);
        return true;
    }
    bool openFile(const char* utf8Path, const char* openFailText, LogBase& log)
    {
        // rewind calls this again for a second pass, so skip must not be reset here: it still
        // describes the front of the same file.
        kind = Kind::File;
        path = utf8Path;
        m_file.reset(FileDataSource::createFromFile(utf8Path, &log));
        if (!m_file) {
            log.logError(openFailText);
            return false;
        }
        fileSize = FileSys::getFileSizeOfHandle(m_file->getHandle(), &log);
        // 0xFFFFFFFF is refused as a size, so the largest fileSize that goes on is 4,294,967,294
        // bytes.
        if (fileSize == 0xFFFFFFFFu) {
            log.logError("The source file is too large for a Zip entry");
            return false;
        }
        return true;
    }
    void openStream(DataSource* src)
    {
        kind = Kind::Stream;
        stream = src;
    }

    DataSource* ds()
    {
        switch (kind) {
        case Kind::Memory:
            return &m_memory;
        case Kind::File:
            return m_file.get();
        case Kind::Stream:
            break;
        }
        return stream;
    }
    bool sizeKnown() const { return kind != Kind::Stream; }
    // Bytes after the skipped front, when the size is known.
    u32 remaining() const
    {
        // With 112 bytes and a 12-byte header skipped this gives 100; a source no longer than the
        // skipped front gives 0 instead of wrapping around. For a stream the answer would be a
        // meaningless 0, so callers ask sizeKnown first.
        const u32 total = kind == Kind::File ? fileSize : size;
        return total > skip ? total - skip : 0;
    }
    bool rewindable() const { return kind != Kind::Stream; }

    // Reads up to n bytes; *got tells how many. False when a read fails.
    bool readExact(u8* buf, u32 n, u32* got)
    {
        *got = 0;
        DataSource* src = ds();
        u32 emptyReads = 0;
        // Running out of data is not an error: the result is true with *got below n, so callers
        // must compare the two.
        while (*got < n && !src->endOfStream()) {
            u32 step = 0;
            // A read that fails once the source has reached its end counts as the end, not as a
            // failure.
            if (!src->readBytes(buf + *got, n - *got, &step)) return src->endOfStream();
            // A source that keeps giving nothing without reporting its end would loop forever. The
            // count is over the whole call, and the 1001st empty read gives up.
            if (step == 0 && ++emptyReads > 1000) return false;
            *got += step;
        }
        return true;
    }

    // Starts again from the beginning and skips the front again.
    bool rewind(LogBase& log)
    {
        if (kind == Kind::Memory) {
            m_memory.initSource(data, size);
        } else if (kind == Kind::File) {
            // Opening the file anew also starts its byte count again, which checkUnchanged
            // compares with the file's size.
            if (!openFile(path.c_str(), "Failed to open file for reading (7)", log)) return false;
        } else {
            return false;
        }
        // skip is either 0 or the 12 bytes of a traditional header, so this buffer holds it. A
        // file that has become too short for its header fails on got.
        u8 front[PwdProtect::kHeaderSize];
        u32 got = 0;
        return skip == 0 || (readExact(front, skip, &got) && got == skip);
    }

    // A file source must have held, while it was read, the bytes it had when it was opened.
    bool checkUnchanged(LogBase& log)
    {
        if (kind != Kind::File || !m_file) return true;
        // The count and fileSize both include a skipped header. For a file opened with 100 bytes,
        // reading 101 fails and so does reaching the end after 80; stopping after 80 with data
        // left passes, as a deflate stream may end before the file does.
        const u32 read = m_file->getByteCount();
        if (read > fileSize || (m_file->endOfStream() && read != fileSize)) {
            log.logError("The source file changed while it was read");
            log.logData("filename", path.c_str());
            return false;
        }
        return true;
    }

private:
    MemoryDataSource m_memory;
    std::unique_ptr<FileDataSource> m_file;
};

// ---- The decryption the source carries, as a stage in front of the route.

class ZipPipeline::Decoder {
public:
    enum class Kind { None, Traditional, Aes };

    Kind kind = Kind::None;
    // The WinZip AES strength code, 1 to 3, not a number of bits.
    int strength = 1;
    PwdProtect cipher;
    // The header as it was read, still encrypted, so that makeStage can replay it for every pass.
    u8 header[PwdProtect::kHeaderSize] = {};
    // Not owned: it points into the stage last returned by makeStage and must be cleared before
    // that stage is destroyed.
    WinZipAesDecryptProcessor* aesStage = nullptr;

    // Bytes of the source that are not part of the decoded data (after a skipped front).
    u32 overhead() const { return kind == Kind::Aes ? WinZipAes::overhead(strength) : 0; }

    // A new stage for one pass; null when the source carries no encryption. The traditional keys
    // start again and go over the header, so every pass decrypts the same way.
    std::unique_ptr<DataProcessor> makeStage(const StringBuffer& password)
    {
        aesStage = nullptr;
        if (kind == Kind::Traditional) {
            // The cipher's key state depends on every byte it has processed. Decrypting the header
            // first brings the keys to where the data begins.
            cipher.initKeys();
            // Decryption works in place, so a copy is used; otherwise the second pass would find a
            // header that is already decrypted.
            u8 copy[PwdProtect::kHeaderSize];
            std::memcpy(copy, header, sizeof copy);
            cipher.decryptBuffer(copy, sizeof copy);
            explicit_bzero(copy, sizeof copy);
            auto stage = std::make_unique<ZipDecodeProcessor>();
            // The stage borrows the cipher, so the Decoder must outlive it, and only one stage may
            // be in use at a time.
            stage->setDecryptor(&cipher);
            return stage;
        }
        if (kind == Kind::Aes) {
            auto stage = std::make_unique<WinZipAesDecryptProcessor>(password, strength);
            aesStage = stage.get();
            return stage;
        }
        return nullptr;
    }
};

// ---- Configuration

ZipPipeline::ZipPipeline() = default;

ZipPipeline::~ZipPipeline()
{
    wipe(m_decryptPassword);
}

void ZipPipeline::setTempDir(const char* utf8Dir)
{
    // Null and empty mean the same: writeTemp then passes no directory.
    m_tempDir.clear();
    if (utf8Dir) m_tempDir.append(utf8Dir);
}

void ZipPipeline::setSourceFile(const char* utf8Path)
{
    // A stream in m_source is not cleared by this and still wins in openSource.
    m_sourcePath.clear();
    if (utf8Path) m_sourcePath.append(utf8Path);
    m_sourceIsFile = true;
    m_sourceBorrowed = false;
}

void ZipPipeline::setSourceData(const u8* data, u32 len)
{
    // Unlike setSourceMemory this keeps the bytes in m_sourceData, so the caller may release its
    // own after the call. Null or a zero length gives an empty source.
    m_sourceData.clear();
    if (data != nullptr && len > 0) {
        m_sourceData.ensureCapacity(len + 4);
        m_sourceData.append(data, len);
    }
    m_sourceIsFile = false;
    m_sourceBorrowed = false;
}

void ZipPipeline::setSourceMemory(const u8* data, u32 len)
{
    // Only the pointer is kept: the bytes must stay in place and unchanged until run has returned.
    // With a null pointer len is ignored.
    m_borrowed = data;
    m_borrowedSize = data != nullptr ? len : 0;
    m_sourceBorrowed = true;
    m_sourceIsFile = false;
}

void ZipPipeline::setDecryption(u32 encryptionKind, u32 keyLength)
{
    // Takes effect only together with setSourceEncrypted(true), since runSteps tests both.
    m_decryptEncryption = encryptionKind;
    m_decryptKeyLength = keyLength;
}

void ZipPipeline::setDecryptPassword(const char* text)
{
    // The old password is overwritten before the new one is added, so text must not point into
    // m_decryptPassword itself.
    wipe(m_decryptPassword);
    if (text) m_decryptPassword.append(text);
}

void ZipPipeline::setTraditionalDecryption(bool on, u32 crc, u32 dosTime, bool checkTime)
{
    // crc and dosTime are both kept, and checkTime tells which of them the header's check byte is
    // compared with: the time for entries with a data descriptor, else the CRC.
    m_passwordDecrypt = on;
    m_tradCrc = crc;
    m_tradTime = dosTime;
    m_tradCheckTime = checkTime;
}

void ZipPipeline::setExpectedCrc(u32 crc)
{
    // A separate flag is needed because 0 is a valid CRC, that of empty data. run does not reset
    // the expectation, so it holds for later runs too unless an own-cipher decryption clears it.
    m_hasExpectedCrc = true;
    m_expectedCrc = crc;
}

void ZipPipeline::setExpectedSize(u32 size)
{
    m_hasExpectedSize = true;
    m_expectedSize = size;
}

void ZipPipeline::configure(PipelineHelp& help) const
{
    // Every pass builds a new PipelineHelp and takes the settings as they are at that moment, so
    // values such as headerCheck must be set before the pass starts.
    help.copyFrom(*this);
    help.setProgressMonitor(m_monitor);
}

void ZipPipeline::useTempAsSource(const std::string& path, TempFiles& temps)
{
    // Replacing one temporary source by another deletes the older file at once; the comparison
    // keeps a file from being deleted when it is set again.
    if (m_sourceIsTemp && path != m_sourcePath.getString()) temps.remove(m_sourcePath.getString());
    m_sourcePath.setString(path.c_str());
    m_sourceIsFile = true;
    m_sourceIsTemp = true;
    m_sourceData.clear();
    m_sourceBorrowed = false;
    // openSource prefers a stream over a file, so without this the run would read the original
    // source again.
    m_source = nullptr;
}

// ---- Checks

bool ZipPipeline::checkExpected(u32 crc, u64 size, LogBase& log)
{
    // The size goes first, as it gives the clearer message; data cut short would fail the CRC as
    // well. Each test is made only when its value was set.
    if (m_hasExpectedSize && size != m_expectedSize) {
        log.logError("The entry's data does not have the size its headers give");
        log.logData("expectedSize", std::to_string(m_expectedSize).c_str());
        log.logData("actualSize", std::to_string(size).c_str());
        return false;
    }
    if (m_hasExpectedCrc && crc != m_expectedCrc) {
        log.logError("CRC-32 mismatch: the data is damaged or the password is wrong");
        logHex(log, "expectedCrc", m_expectedCrc);
        logHex(log, "actualCrc", crc);
        return false;
    }
    return true;
}

bool ZipPipeline::setSizes(u64 uncompressed, u64 compressed, LogBase& log)
{
    // Both values arrive as 64 bits and are tested before the casts, which would turn
    // 4,294,967,301 into 5.
    if (uncompressed > zipformat::kMax32 || compressed > zipformat::kMax32) {
        log.logError("The entry is too large for a Zip archive without Zip64 (4 GiB)");
        return false;
    }
    m_uncompressedSize = u32(uncompressed);
    m_compressedSize = u32(compressed);
    return true;
}

// ---- Running stages

bool ZipPipeline::runDecoded(Source& src, Decoder& dec, DataProcessor* const* stages, u32 count,
                             Output* out, PipelineHelp::Report report, const char* what,
                             LogBase& log)
{
    // Made anew for each pass, since a stage carries the state of the stream it has decrypted.
    std::unique_ptr<DataProcessor> first = dec.makeStage(m_decryptPassword);
    std::vector<DataProcessor*> chain;
    if (first) chain.push_back(first.get());
    for (u32 i = 0; i < count; ++i)
        chain.push_back(stages[i]);
    // No decryption and no stages: the source is not read at all, and that counts as success.
    if (chain.empty()) return true;

    PipelineHelp help;
    configure(help);
    const bool ok = help.runStages(src.ds(), chain.data(), u32(chain.size()), out, report);
    // The stage goes with this call; the decoder must not point at it afterwards.
    struct Forget {
        // Clears the pointer on every return below, while first still owns the stage. The failure
        // tests need it until then.
        Decoder& dec;
        ~Forget() { dec.aesStage = nullptr; }
    } forget{dec};
    if (!ok) {
        // The causes are tried from the most certain to the least: an abort, what the AES stage
        // itself found, a check of the authentication code, and only then the route's own text.
        if (m_monitor != nullptr && m_monitor->isAborted()) {
            log.logError("The operation was aborted");
        } else if (dec.aesStage != nullptr &&
                   dec.aesStage->failure() != WinZipAesDecryptProcessor::Failure::None &&
                   dec.aesStage->failure() != WinZipAesDecryptProcessor::Failure::StreamFailed) {
            bool badPassword = false;
            WinZipAes::logDecryptFailure(int(dec.aesStage->failure()), !src.sizeKnown(), &log,
                                         &badPassword, nullptr);
            // Kept for the caller, so that a wrong password can be told from damaged data.
            if (badPassword) m_passwordRejected = true;
        } else if (dec.kind == Decoder::Kind::Aes && !macVerifies(src, dec, log)) {
            // A stage behind the decryption failed first (tampered data decrypts to garbage
            // that does not inflate): the authentication code tells what happened.
        } else {
            log.logError(what);
        }
        return false;
    }
    // A pass can succeed on a file that grew or shrank meanwhile, so this is asked even when all
    // stages were content.
    return src.checkUnchanged(log);
}

bool ZipPipeline::macVerifies(Source& src, Decoder& dec, LogBase& log)
{
    LogNull quiet;
    // True here means only that nothing was found out, so that runDecoded logs its general text.
    // The rewind is quiet because the failure being explained is another one.
    if (!src.rewindable() || !src.rewind(quiet)) return true;
    std::unique_ptr<DataProcessor> stage = dec.makeStage(m_decryptPassword);
    // The decryption stage runs alone and without output, so the whole source is read up to its
    // authentication code, which an earlier failure behind it may have kept it from reaching.
    DataProcessor* stages[] = {stage.get()};
    PipelineHelp help;
    configure(help);
    // The bytes were reported in the first pass; this extra reading must not move the progress
    // again.
    help.setProgressMonitor(nullptr);
    const bool ok = help.runStages(src.ds(), stages, 1, nullptr, PipelineHelp::Report::Nothing);
    if (!ok)
        WinZipAes::logDecryptFailure(int(dec.aesStage->failure()), !src.sizeKnown(), &log, nullptr,
                                     nullptr);
    // Cleared before the local stage goes out of scope.
    dec.aesStage = nullptr;
    return ok;
}

bool ZipPipeline::plainCrcPass(Source& src, Decoder& dec, bool inflated, u32* crc, u32* size,
                               LogBase& log)
{
    // The encryption header stands in front of the data and is made from its CRC, so the source
    // has to be read once for the CRC and once more for the data.
    if (!src.rewindable()) {
        log.logError("Traditional encryption needs the data's CRC before the data, and a stream "
                     "source cannot be read twice");
        return false;
    }
    // Without a target it only counts the bytes and computes their CRC.
    CrcOutput sink(nullptr);
    InflateProcessor inflater;
    CrcProcessor copy;
    DataProcessor* inflateStages[] = {&inflater};
    // Zero bytes are not a valid deflate stream, so an empty compressed entry takes the copy
    // branch and gives CRC 0 and size 0.
    const bool empty = src.sizeKnown() && src.remaining() == dec.overhead();
    bool ok;
    if (inflated && !empty) {
        ok = runDecoded(src, dec, inflateStages, 1, &sink, PipelineHelp::Report::Nothing,
                        "Failed to inflate to find CRC for password-protected Zip", log);
        *crc = sink.getCrc();
        *size = u32(sink.getCount());
        // The 64-bit count is tested because *size has been cut to 32 bits: 4,294,967,297 bytes
        // would look like 1. setSizes logs the failure and returns false.
        if (ok && sink.getCount() > zipformat::kMax32) return setSizes(sink.getCount(), 0, log);
    } else {
        DataProcessor* copyStages[] = {&copy};
        ok = runDecoded(src, dec, copyStages, 1, nullptr, PipelineHelp::Report::Nothing,
                        src.kind == Source::Kind::File
                            ? "Failed to deflate to find CRC for password-protected Zip"
                            : "Failed to deflate from memory to find CRC for password-protected "
                              "Zip",
                        log);
        *crc = copy.getCrc();
        *size = copy.getBytesIn();
    }
    // The expected values are tested before the caller has written any output. The rewind then
    // leaves the source at the first data byte, ready for the second pass.
    return ok && checkExpected(*crc, *size, log) && src.rewind(log);
}

// ---- The routes

bool ZipPipeline::inflateInto(Source& src, Decoder& dec, Output* target, u32* crc, u64* size,
                              u64* bytesIn, LogBase& log)
{
    CrcOutput out(target);
    // The limit ends an entry that inflates past its stated size during the run instead of letting
    // it fill the output first.
    if (m_hasExpectedSize) out.setLimit(m_expectedSize);
    *bytesIn = 0;
    if (dec.kind == Decoder::Kind::None) {
        // An entry without compressed bytes holds nothing.
        if (!(src.sizeKnown() && src.remaining() == 0)) {
            PipelineHelp help;
            configure(help);
            PipelineHelp::InflateOutcome outcome;
            const bool ok =
                src.kind == Source::Kind::Memory
                    ? help.inflateMemory(src.data + src.skip, src.remaining(), &out, &outcome)
                    : help.inflateSource(src.ds(), &out, &outcome);
            *bytesIn = outcome.bytesIn;
            if (!ok) {
                // Asked before writeFailed, because a passed limit can show up as a failed write
                // and would then get the wrong text.
                if (out.limitExceeded()) {
                    log.logError("The entry inflates to more bytes than its headers give");
                } else if (outcome.writeFailed) {
                    log.logError("Failed to write the inflated data");
                } else if (m_monitor != nullptr && m_monitor->isAborted()) {
                    log.logError("The operation was aborted");
                } else {
                    log.logError("Failed to inflate the data");
                    log.logData("reason", decodeStatusText(outcome.status));
                }
                return false;
            }
            // A stream may be read past the end of the deflate data. The surplus is kept here,
            // since the next reader of that stream would miss it.
            if (src.kind == Source::Kind::Stream) m_unusedInput.takeBuffer(outcome.unused);
            if (!src.checkUnchanged(log)) return false;
        }
    } else {
        InflateProcessor inflater;
        DataProcessor* stages[] = {&inflater};
        const bool empty = src.sizeKnown() && src.remaining() == dec.overhead();
        // For an empty encrypted source the inflater is left out but the decryption stage still
        // runs, so its password and authentication checks are not skipped.
        if (!runDecoded(src, dec, stages, empty ? 0 : 1, &out, PipelineHelp::Report::OutputBytes,
                        "Failed to inflate the decrypted data", log)) {
            if (out.limitExceeded())
                log.logError("The entry inflates to more bytes than its headers give");
            const DecodeStatus st = inflater.getStatus();
            // These states only say where the inflater stood when another stage failed; they are
            // no reason for a failure.
            if (!empty && st != DecodeStatus::Ok && st != DecodeStatus::NeedInput &&
                st != DecodeStatus::NeedOutput)
                log.logData("reason", decodeStatusText(st));
            return false;
        }
        *bytesIn = src.sizeKnown() ? src.remaining() : 0;
    }
    *crc = out.getCrc();
    *size = out.getCount();
    return true;
}

bool ZipPipeline::inflateRoute(Source& src, Decoder& dec, u32* crcOut, LogBase& log)
{
    u32 crc = 0;
    u64 size = 0, bytesIn = 0;
    if (!inflateInto(src, dec, m_output, &crc, &size, &bytesIn, log)) return false;
    // Set before the check: the bytes have gone to the output by then, so on a mismatch the caller
    // has to discard them, and this tells how many there are.
    m_outputSize = size;
    if (!checkExpected(crc, size, log)) return false;
    // No Zip record is written on this route, so a size beyond 32 bits is not refused as in
    // setSizes. 5 GiB leaves 0 here and 5,368,709,120 in m_outputSize.
    m_uncompressedSize = size <= zipformat::kMax32 ? u32(size) : 0;
    m_compressedSize = bytesIn <= zipformat::kMax32 ? u32(bytesIn) : 0;
    if (crcOut) *crcOut = crc;
    return true;
}

// The output of the store, compress and pass-through routes: the caller's, behind WinZip AES or
// traditional encryption when the output is to be encrypted.
class ZipPipeline::EncryptedOutput {
public:
    // Both encryptors are built on the same counted output but at most one is begun. Since they
    // write through it, the count includes their headers and trailers, as the entry's compressed
    // size must.
    explicit EncryptedOutput(Output* counted) : m_aes(counted), m_pwd(counted), m_out(counted) {}

    bool begin(const ZipCryptParams& params, bool aes, bool traditional, u32 plainCrc, LogBase& log)
    {
        if (aes) {
            if (!m_aes.begin(params.password,
                             winzipaes::strengthForKeyBits(params.encryptKeyLength), &log))
                return false;
            m_out = &m_aes;
            m_aesOn = true;
        } else if (traditional) {
            // The header goes out at once, so plainCrc must be final before begin is called.
            if (!m_pwd.begin(params.password.getString(), plainCrc)) {
                log.logError("Failed to write the traditional encryption header");
                return false;
            }
            m_out = &m_pwd;
        }
        return true;
    }
    Output* get() { return m_out; }
    bool finish(LogBase& log)
    {
        // Has to follow the last data byte and precede any use of the count, because the
        // authentication code at the end of WinZip AES data belongs to the compressed size.
        if (m_aesOn && !m_aes.finish()) {
            log.logError("Failed to write WinZip AES encrypted data");
            return false;
        }
        return true;
    }

private:
    WinZipAesOutput m_aes;
    PwdProtectOutput m_pwd;
    Output* m_out;
    bool m_aesOn = false;
};

bool ZipPipeline::plainRoute(Source& src, Decoder& dec, bool compress, CrcOutput& counted,
                             u32* crcOut, LogBase& log)
{
    const bool aes = encryption == zipformat::kEncryptionWinZipAes;
    const bool traditional = !aes && passwordProtect != 0;
    u32 plainCrc = 0, plainSize = 0;
    if (traditional) {
        // The source holds plain data on this route, so the first pass copies and does not
        // inflate.
        if (!plainCrcPass(src, dec, false, &plainCrc, &plainSize, log)) return false;
        // The deflate stage writes the header itself, from this check value.
        headerCheck = plainCrc;
    }
    EncryptedOutput out(&counted);
    // When compressing, the deflate stage does the traditional encryption itself; beginning it
    // here as well would encrypt the data twice.
    if (!out.begin(*this, aes, traditional && !compress, plainCrc, log)) return false;

    // An empty entry is stored inside WinZip AES encryption: no deflate block at all, since its
    // AES field names the method stored. The encryption the source carries is still checked.
    const bool empty = src.sizeKnown() && src.remaining() == dec.overhead();
    if (compress && aes && empty) {
        // With no stages given, only the decryption runs, which reads and checks the source
        // without passing data on.
        if (dec.kind != Decoder::Kind::None &&
            !runDecoded(src, dec, nullptr, 0, nullptr, PipelineHelp::Report::Nothing,
                        "Failed to read the data", log))
            return false;
        // With nothing written between begin and finish, the count is the AES overhead alone, 28
        // bytes for a 256-bit key.
        if (!out.finish(log) || !checkExpected(0, 0, log)) return false;
        if (crcOut) *crcOut = 0;
        return setSizes(0, counted.getCount(), log);
    }

    CrcProcessor copy;
    DeflateProcessor deflater(m_level);
    // Either stage computes the CRC and count of the bytes going into it, that is of the plain
    // data, before compression and encryption.
    DataProcessor* stages[] = {compress ? static_cast<DataProcessor*>(&deflater) : &copy};
    if (!runDecoded(src, dec, stages, 1, out.get(), PipelineHelp::Report::SourceBytes,
                    compress ? (traditional ? "Failed to deflate password-protected data"
                                            : "Failed to deflate the data")
                             : "Failed to copy the data",
                    log) ||
        !out.finish(log))
        return false;
    const u32 crc = compress ? deflater.getCrc() : copy.getCrc();
    const u32 n = compress ? deflater.getBytesIn() : copy.getBytesIn();
    // The header already written came from the first pass. If the second one saw other data, the
    // check byte and the entry's CRC would no longer belong to what was encrypted.
    if (traditional && (crc != plainCrc || n != plainSize)) {
        log.logError("The source changed between the two passes of traditional encryption");
        return false;
    }
    if (!checkExpected(crc, n, log) || !setSizes(n, counted.getCount(), log)) return false;
    // AE-2, the version writeAesField writes, leaves the CRC at 0 and relies on the authentication
    // code.
    if (crcOut) *crcOut = aes ? 0 : crc;
    return true;
}

bool ZipPipeline::passThroughRoute(Source& src, Decoder& dec, CrcOutput& counted, u32* crcOut,
                                   LogBase& log)
{
    const bool aes = encryption == zipformat::kEncryptionWinZipAes;
    const bool traditional = !aes && passwordProtect != 0;
    // A decrypted source no longer matches the CRC its entry stated, so the copy must learn the
    // CRC of the data it carries, as it must for traditional encryption and for a check.
    const bool needPlain = dec.kind != Decoder::Kind::None || m_sourceWasDecrypted || traditional ||
                           m_hasExpectedCrc || m_hasExpectedSize;
    const bool empty = src.sizeKnown() && src.remaining() == dec.overhead();

    u32 plainCrc = 0, plainSize = 0;
    // The source is compressed here, so the first pass inflates it to get the CRC and size of the
    // content.
    if (traditional && !plainCrcPass(src, dec, true, &plainCrc, &plainSize, log)) return false;
    EncryptedOutput out(&counted);
    if (!out.begin(*this, aes, traditional, plainCrc, log)) return false;

    u32 crc = 0;
    u64 uncompressed = 0;
    if (!needPlain || traditional || empty) {
        // The compressed bytes are copied as they are (decrypted first when they were
        // encrypted); with traditional encryption the first pass gave the data's CRC.
        CrcProcessor copy;
        DataProcessor* stages[] = {&copy};
        if (!runDecoded(src, dec, stages, 1, out.get(), PipelineHelp::Report::SourceBytes,
                        "Failed to copy the compressed data", log))
            return false;
        // Of the three cases, traditional takes the first pass's values, needPlain without it can
        // only be an empty source and gives 0, and a bare copy gives the CRC and count of the
        // compressed bytes, as nothing was inflated.
        crc = traditional ? plainCrc : needPlain ? 0 : copy.getCrc();
        uncompressed = traditional ? plainSize : needPlain ? 0 : copy.getBytesIn();
    } else {
        // The decoded data's CRC is needed, which only inflating gives: it is inflated and
        // compressed again in one pass.
        InflateProcessor inflater;
        DeflateProcessor deflater(m_level);
        // The deflater gets the inflated data, so its CRC and byte count are those of the content.
        DataProcessor* stages[] = {&inflater, &deflater};
        if (!runDecoded(src, dec, stages, 2, out.get(), PipelineHelp::Report::SourceBytes,
                        "Failed to recompress the data", log))
            return false;
        crc = deflater.getCrc();
        uncompressed = deflater.getBytesIn();
    }
    // finish comes first because it adds to the count setSizes uses. Without needPlain neither
    // expected value is set and there is nothing to compare.
    if (!out.finish(log) || (needPlain && !checkExpected(crc, uncompressed, log)) ||
        !setSizes(uncompressed, counted.getCount(), log))
        return false;
    if (crcOut) *crcOut = aes ? 0 : crc;
    return true;
}

// ---- Temporary files and the password ciphers

bool ZipPipeline::writeTemp(Source& src, Decoder& dec, TempMode mode, const char* base,
                            bool inTempDir, PipelineHelp::Report report, TempFiles& temps,
                            std::string& path, u32* crc, u64* size, LogBase& log)
{
    const char* dir = inTempDir && m_tempDir.getSize() > 0 ? m_tempDir.getString() : nullptr;
    // Closes the file on return, so that whoever opens path next finds it complete.
    ScopedFileHandle handle(temps.create(base, dir, path, log));
    if (!handle.isOpen()) {
        log.logError(mode == TempMode::Inflate ? "Failed to create temporary output file"
                                               : "Failed to open temp file (2)");
        return false;
    }
    OutputFile file(handle.fd());
    bool ok = false;
    // crc and size describe the inflated data in Inflate mode, and in the other two the bytes read
    // from the source, before any deflating.
    if (mode == TempMode::Inflate) {
        u64 bytesIn = 0;
        ok = inflateInto(src, dec, &file, crc, size, &bytesIn, log);
    } else if (mode == TempMode::Copy) {
        CrcProcessor copy;
        DataProcessor* stages[] = {&copy};
        ok = runDecoded(src, dec, stages, 1, &file, report, "Failed to copy to a temporary file",
                        log);
        *crc = copy.getCrc();
        *size = copy.getBytesIn();
    } else {
        DeflateProcessor deflater(m_level);
        DataProcessor* stages[] = {&deflater};
        ok = runDecoded(src, dec, stages, 1, &file, report, "Failed to deflate to a temporary file",
                        log);
        *crc = deflater.getCrc();
        *size = deflater.getBytesIn();
    }
    // Removed at once on failure, so path names a usable file only after true.
    if (!ok) temps.remove(path);
    return ok;
}

bool ZipPipeline::ownCipherRoute(Source& src, Decoder& dec, CrcOutput& counted, u32* crcOut,
                                 LogBase& log, TempFiles& temps)
{
    const bool compress = m_deflate && !m_inflate;
    // 1. The bytes to encrypt, in a file: the source deflated (compress), or its bytes as they
    // are (store: the plain bytes; pass-through: the compressed bytes).
    std::string plainPath;
    bool plainIsTemp = true;
    u32 crc = 0;
    u64 size = 0;
    // A file source that needs neither compression nor decryption can be encrypted directly from
    // where it is, which saves a temporary copy. It then must not be deleted, hence plainIsTemp.
    if (compress || src.kind != Source::Kind::File || dec.kind != Decoder::Kind::None) {
        if (!writeTemp(src, dec, compress ? TempMode::Deflate : TempMode::Copy, kTempBase, true,
                       PipelineHelp::Report::SourceBytes, temps, plainPath, &crc, &size, log))
            return false;
        // In pass-through these are the CRC and size of the compressed bytes, while the expected
        // values describe other data, so no comparison is made.
        if (!m_inflate && !checkExpected(crc, size, log)) return false;
    } else {
        plainPath = src.path;
        plainIsTemp = false;
    }

    // 2. Encrypted with the password cipher (its file form, which decryption reads).
    std::string encryptedPath;
    {
        // Created and closed only to reserve a name of its own; the cipher opens the file by its
        // path.
        ScopedFileHandle handle(temps.create(kEncryptedTempBase, nullptr, encryptedPath, log));
        if (!handle.isOpen()) return false;
    }
    if (!EasyCrypt::encryptFile(passwordCipher(encryption), int(encryptKeyLength),
                                password.getString(), plainPath.c_str(), encryptedPath.c_str(),
                                &log)) {
        log.logError(src.kind == Source::Kind::File ? "Failed to AES encrypt source file data"
                                                    : "Failed to AES encrypt source data");
        return false;
    }
    // The unencrypted copy goes as soon as it has been used, not at the end of the run.
    if (plainIsTemp) temps.remove(plainPath);

    // 3. Copied (store) or deflated (compress, pass-through) into the output.
    Source encrypted;
    if (!encrypted.openFile(encryptedPath.c_str(), "Failed to open file for reading (4)", log))
        return false;
    // The encrypted file is read as ordinary bytes; any encryption of the original source was
    // removed in step 1.
    Decoder none;
    CrcProcessor copy;
    DeflateProcessor deflater(m_level);
    const bool store = !m_deflate;
    DataProcessor* stages[] = {store ? static_cast<DataProcessor*>(&copy) : &deflater};
    // The source's bytes are reported once: in writeTemp when there was a temporary copy,
    // otherwise here.
    if (!runDecoded(encrypted, none, stages, 1, &counted,
                    plainIsTemp ? PipelineHelp::Report::Nothing : PipelineHelp::Report::SourceBytes,
                    store ? "Failed to copy the encrypted data"
                          : "Failed to deflate the encrypted data",
                    log))
        return false;
    // Size and CRC are those of the encrypted layer, not of the content. ownCipherDecryptStage
    // compares them at the same layer when such an entry is read back.
    const u32 n = store ? copy.getBytesIn() : deflater.getBytesIn();
    if (!setSizes(n, counted.getCount(), log)) return false;
    if (crcOut) *crcOut = store ? copy.getCrc() : deflater.getCrc();
    return true;
}

bool ZipPipeline::ownCipherDecryptStage(LogBase& log, TempFiles& temps)
{
    std::string layerPath;
    u32 crc = 0;
    u64 size = 0;
    bool layerIsTemp = true;
    {
        // The inner scope closes the source before the cipher opens the same file by path.
        Source src;
        if (!openSource(src, log)) return false;
        Decoder none;
        // A compressed entry is deflated, encrypted and deflated again by ownCipherRoute. This
        // undoes the outer deflate; after decryption the route, with m_inflate still set, undoes
        // the inner one.
        if (m_inflate) {
            if (!writeTemp(src, none, TempMode::Inflate, kTempBase, true,
                           PipelineHelp::Report::Nothing, temps, layerPath, &crc, &size, log)) {
                log.logError("Failed to inflate to temp for AES decryption");
                return false;
            }
        } else if (src.kind == Source::Kind::File) {
            // The caller's file serves directly as the cipher layer and is not marked for
            // deletion. It is read through only when there is something to compare; else crc and
            // size stay 0 and checkExpected tests nothing.
            layerPath = src.path;
            layerIsTemp = false;
            CrcProcessor copy;
            DataProcessor* stages[] = {&copy};
            if ((m_hasExpectedCrc || m_hasExpectedSize) &&
                !runDecoded(src, none, stages, 1, nullptr, PipelineHelp::Report::Nothing,
                            "Failed to read the source", log))
                return false;
            crc = copy.getCrc();
            size = copy.getBytesIn();
        } else if (!writeTemp(src, none, TempMode::Copy, kTempBase, true,
                              PipelineHelp::Report::Nothing, temps, layerPath, &crc, &size, log)) {
            return false;
        }
    }
    // The entry's headers describe this layer: the decrypted bytes have no CRC to compare with.
    if (!checkExpected(crc, size, log)) return false;
    // Left set, they would be compared again with the decrypted bytes at the end of the route and
    // fail it.
    m_hasExpectedCrc = false;
    m_hasExpectedSize = false;

    std::string plainPath;
    {
        ScopedFileHandle handle(temps.create(kDecryptedTempBase, nullptr, plainPath, log));
        if (!handle.isOpen()) return false;
    }
    if (!EasyCrypt::decryptFile(passwordCipher(m_decryptEncryption), int(m_decryptKeyLength),
                                m_decryptPassword.getString(), layerPath.c_str(), plainPath.c_str(),
                                &log)) {
        log.logError("Failed to AES decrypt file");
        log.logData("encryptedFile", layerPath.c_str());
        temps.remove(plainPath);
        return false;
    }
    // Only a layer written by this run is deleted, not a file the caller gave.
    if (layerIsTemp) temps.remove(layerPath);
    useTempAsSource(plainPath, temps);
    // The decrypted file now is an unencrypted source. m_sourceWasDecrypted makes passThroughRoute
    // compute a new CRC, as the one in the entry's headers was for the cipher layer.
    m_sourceEncrypted = false;
    m_sourceWasDecrypted = true;
    return true;
}

// ---- The run

// The text of a file source that cannot be opened names the step that reads it first: the copy
// (4), the deflate into the output (5), the deflate into a temporary file (6), or the first of
// the two passes of traditional encryption (7).
const char* ZipPipeline::openFailText() const
{
    // Pass-through has m_deflate set too but reads the source as a copy does, so m_inflate is
    // tested along with it before the other cases.
    if (!m_deflate || m_inflate) return "Failed to open file for reading (4)";
    if (encryption != 0) return "Failed to open file for reading (6)";
    return passwordProtect != 0 ? "Failed to open file for reading (7)"
                                : "Failed to open file for reading (5)";
}

bool ZipPipeline::openSource(Source& src, LogBase& log)
{
    // The order decides when several sources have been set: stream, file, borrowed memory, then
    // the copied data, which is empty when nothing was set.
    if (m_source != nullptr) {
        src.openStream(m_source);
        return true;
    }
    if (m_sourceIsFile) return src.openFile(m_sourcePath.getString(), openFailText(), log);
    if (m_sourceBorrowed) return src.openMemory(m_borrowed, m_borrowedSize);
    return src.openMemory(m_sourceData.getData2(), m_sourceData.getSize());
}

bool ZipPipeline::readTraditionalHeader(Source& src, Decoder& dec, LogBase& log)
{
    u8 header[PwdProtect::kHeaderSize];
    u32 got = 0;
    const bool readOk = src.readExact(header, sizeof header, &got);
    // An entry with no stored bytes at all has nothing encrypted, and no header either.
    if (readOk && got == 0 && src.ds()->endOfStream()) return true;
    // A partial header, say 7 of 12 bytes, fails, while the empty entry above returned true with
    // the Decoder still at None.
    if (!readOk || got < sizeof header) {
        if (src.kind == Source::Kind::Stream) {
            log.logError("Failed to get encryption header for pwd-protect");
        } else {
            log.logError("Source is password-protected, but less than 12 bytes");
            log.logError("Password incorrect for password-protected Zip");
        }
        return false;
    }
    dec.cipher.setPassword(m_decryptPassword.getString());
    dec.cipher.initKeys();
    if (!dec.cipher.checkHeader(header, m_tradTime, m_tradCrc, m_tradCheckTime)) {
        log.logError("Password incorrect for password-protected Zip");
        m_passwordRejected = true;
        return false;
    }
    // Kept from here on for makeStage to replay on every pass, after the password has been
    // accepted.
    std::memcpy(dec.header, header, sizeof header);
    dec.kind = Decoder::Kind::Traditional;
    // From now on remaining leaves out the header and rewind reads past it.
    src.skip = PwdProtect::kHeaderSize;
    // One check byte lets a wrong password through about once in 256 tries: the CRC of the
    // decrypted data settles it.
    if (!m_tradCheckTime && !m_hasExpectedCrc) setExpectedCrc(m_tradCrc);
    return true;
}

bool ZipPipeline::runSteps(u32* crcOut, LogBase& log, TempFiles& temps)
{
    if (m_output == nullptr) {
        log.logError("Internal error: missing output object!");
        return false;
    }
    // Only this combination writes plain content, so it is the only one that needs no encryption
    // password.
    const bool inflateOnly = m_inflate && !m_deflate;
    if (!inflateOnly && (encryption != 0 || passwordProtect != 0) && password.getSize() == 0) {
        log.logError("A password is needed to encrypt the entry");
        return false;
    }
    if (m_sourceEncrypted && m_decryptEncryption != 0 && m_passwordDecrypt) {
        log.logError("An entry cannot carry both traditional and whole-entry encryption");
        return false;
    }
    // Must run before the source is opened below, because it replaces the source by the decrypted
    // temporary file. It also clears m_sourceEncrypted, so no Decoder is set up for that layer
    // again.
    if (m_sourceEncrypted && m_decryptEncryption != 0 &&
        m_decryptEncryption != zipformat::kEncryptionWinZipAes &&
        !ownCipherDecryptStage(log, temps))
        return false;

    Decoder dec;
    if (m_sourceEncrypted && m_decryptEncryption == zipformat::kEncryptionWinZipAes) {
        dec.kind = Decoder::Kind::Aes;
        dec.strength = winzipaes::strengthForKeyBits(m_decryptKeyLength);
    }
    // The Decoder now holds what is needed. The switch is used up, as is m_passwordDecrypt below,
    // so another encrypted source needs them set again.
    m_sourceEncrypted = false;

    Source src;
    if (!openSource(src, log)) return false;
    if (m_passwordDecrypt) {
        if (!readTraditionalHeader(src, dec, log)) return false;
        m_passwordDecrypt = false;
    }
    // An encrypted source is empty when it holds only its overhead. A stream's size is unknown, so
    // the statement cannot be tested there.
    if (m_sourceEmpty && src.sizeKnown() && src.remaining() != dec.overhead()) {
        log.logError("The source was said to be empty but holds data");
        return false;
    }
    if (inflateOnly) return inflateRoute(src, dec, crcOut, log);

    // Sits directly in front of the caller's output, so it counts what really lands in the
    // archive, encryption included.
    CrcOutput counted(m_output, false);
    bool ok;
    // Own ciphers come first, as ownCipherRoute handles store, compress and pass-through itself.
    if (encryption != 0 && encryption != zipformat::kEncryptionWinZipAes)
        ok = ownCipherRoute(src, dec, counted, crcOut, log, temps);
    else if (m_inflate)
        ok = passThroughRoute(src, dec, counted, crcOut, log);
    else
        ok = plainRoute(src, dec, m_deflate, counted, crcOut, log);
    // Set on failure too, so the caller can tell how much was already written.
    m_outputSize = counted.getCount();
    return ok;
}

bool ZipPipeline::run(u32* crcOut, LogBase* log)
{
    LogNull quiet;
    // A null log is allowed; messages then go to quiet.
    LogBase& target = log != nullptr ? *log : quiet;
    // Cleared first, so that a failed run does not show the results of an earlier one. *crcOut is
    // written only on success.
    m_uncompressedSize = 0;
    m_compressedSize = 0;
    m_outputSize = 0;
    m_unusedInput.clear();
    m_passwordRejected = false;
    m_sourceWasDecrypted = false;
    bool ok;
    {
        // Every temporary file of the run, the last temporary source included, goes with it.
        TempFiles temps;
        ok = runSteps(crcOut, target, temps);
    }
    // The file is gone with temps, though m_sourcePath may still name it: after an own-cipher
    // decryption a new source must be set before the next run.
    m_sourceIsTemp = false;
    return ok;
}

} // namespace varnock
