/*
 * Encrypts and decrypts whole WinZip AES entries from memory, files or data sources. The
 * encrypting calls all end in encryptSource(), which feeds blocks to a WinZipAesOutput between its
 * begin() and finish(). Decrypting has two routes: decryptMemory() calls the cipher functions
 * directly on the caller's block, while decryptSource() runs a pipeline stage and asks it for the
 * outcome. Both report password and authentication failures through logDecryptFailure().
 */
#include <varnock/zip/WinZipAes.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataPipeline.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/FileDataSource.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/ConstantTime.h>
#include <varnock/zip/WinZipAesContext.h>
#include <varnock/zip/WinZipAesDecryptProcessor.h>
#include <varnock/zip/WinZipAesOutput.h>

#include <cstring>
#include <memory>
#include <string.h>

namespace varnock {

namespace {

void logError(LogBase* log, const char* text)
{
    if (log) log->logError(text);
}

// Runs the decrypting stage from src into out; the stage says how it ended.
bool runDecrypt(DataSource* src, WinZipAesDecryptProcessor& stage, Output* out)
{
    // The sink and pipeline live only for this call, while the stage belongs to the caller, who
    // can still ask it for the failure afterwards.
    FileDataSink sink;
    sink.setOutput(out);
    stage.setSource(src);
    stage.setSink(&sink);
    if (stage.allocInputBuffer(DataProcessor::kInputBlockSize) == nullptr) return false;
    DataPipeline pipeline;
    pipeline.addProcessor(&stage);
    // A pipeline that ran to its end is not enough: the sink may have met an output that took too
    // few bytes.
    return pipeline.run(nullptr) && !sink.writeFailed();
}

} // namespace

WinZipAes::WinZipAes() = default;
WinZipAes::~WinZipAes() = default;

u32 WinZipAes::overhead(int strength)
{
    // Qualified, because the bare name would find this member function again and recurse without
    // end.
    return winzipaes::overhead(strength);
}

bool WinZipAes::encryptSource(DataSource* src, const StringBuffer& password, int strength,
                              Output* out, LogBase* log, u32* bytesIn)
{
    // Set early so that the returns below leave a defined count; the real total is stored only
    // once the loop has ended.
    if (bytesIn) *bytesIn = 0;
    if (src == nullptr || out == nullptr) {
        logError(log, "No source or output for WinZip AES encryption");
        return false;
    }
    WinZipAesOutput aes(out);
    if (!aes.begin(password, strength, log)) return false;
    std::unique_ptr<u8[]> block(new u8[WinZipAesOutput::kWorkSize]);
    u32 total = 0;
    while (!src->endOfStream()) {
        u32 got = 0;
        if (!src->readBytes(block.get(), WinZipAesOutput::kWorkSize, &got)) {
            logError(log, "Failed to read the data to encrypt");
            return false;
        }
        // Compared with the room left, because total + got could wrap. With total at 0xFFFFFFF0
        // the room is 15 bytes, so a block of 16 is refused.
        if (got > 0xFFFFFFFFu - total) {
            logError(log, "The data is too large for a Zip entry");
            return false;
        }
        // A short write only ends the loop; the result then rests on finish() below. The block is
        // not added to total, so *bytesIn counts just the blocks taken in full. A read of zero
        // bytes is no error, and the loop asks the source again.
        if (got > 0 && aes.write(block.get(), 1, got) != got) break;
        total += got;
    }
    if (bytesIn) *bytesIn = total;
    if (!aes.finish()) {
        logError(log, "Failed to write WinZip AES encrypted data");
        return false;
    }
    return true;
}

bool WinZipAes::encryptMemory(const u8* data, u32 len, const StringBuffer& password, int strength,
                              Output* out, LogBase* log)
{
    MemoryDataSource src;
    // A null pointer counts as no data whatever len says, so the call encrypts an empty entry.
    src.initSource(data, data != nullptr ? len : 0);
    return encryptSource(&src, password, strength, out, log, nullptr);
}

bool WinZipAes::encryptFile(const char* utf8Path, const StringBuffer& password, int strength,
                            Output* out, LogBase* log, u32* bytesIn)
{
    // Cleared here as well, because a file that does not open returns before encryptSource() can
    // do it.
    if (bytesIn) *bytesIn = 0;
    std::unique_ptr<FileDataSource> src(FileDataSource::createFromFile(utf8Path, log));
    if (!src) return false;
    return encryptSource(src.get(), password, strength, out, log, bytesIn);
}

void WinZipAes::logDecryptFailure(int failure, bool fromSource, LogBase* log, bool* badPassword,
                                  bool* badMac)
{
    using Failure = WinZipAesDecryptProcessor::Failure;
    // The flags are only ever set here, never cleared, so the decrypting functions reset them at
    // their start. They are set even when log is null.
    switch (Failure(failure)) {
    case Failure::ShortSalt:
        logError(log, fromSource ? "Failed to read salt value for AES decryption"
                                 : "Not enough data for a WinZip AES entry");
        break;
    case Failure::ShortVerifier:
        logError(log, fromSource ? "Failed to read pwd verification for AES decryption"
                                 : "Not enough data for a WinZip AES entry");
        break;
    case Failure::InitFailed:
        logError(log, "WinZip AES decrypt initialization failed");
        break;
    case Failure::BadPassword:
        logError(log, fromSource ? "Invalid password for WinZip AES decryption;"
                                 : "Invalid password for WinZip AES decryption");
        if (log) log->logDataLong("badPassword", 1);
        if (badPassword) *badPassword = true;
        break;
    case Failure::BadMac:
        logError(log, "WinZip AES authentication code mismatch");
        if (log) log->logDataLong("badMac", 1);
        if (badMac) *badMac = true;
        break;
    case Failure::StreamFailed:
    // None arrives here when the stage itself recorded no failure, for example when its input
    // buffer could not be allocated or the sink's write fell short.
    case Failure::None:
        logError(log, fromSource ? "Failed to read or write WinZip AES data"
                                 : "Failed to write WinZip AES decrypted data");
        break;
    }
}

bool WinZipAes::decryptMemory(const u8* data, u32 len, const StringBuffer& password, int strength,
                              DataBuffer& out, LogBase* log, bool* badPassword, bool* badMac)
{
    using Failure = WinZipAesDecryptProcessor::Failure;
    using namespace winzipaes;
    if (badPassword) *badPassword = false;
    if (badMac) *badMac = false;
    out.clear();
    // Matches overhead(), which also treats an unknown strength as 1, so the length check and the
    // offsets below agree. At strength 1 the shortest entry accepted is 20 bytes, with no
    // encrypted data.
    if (strength < 1 || strength > 3) strength = 1;
    if (data == nullptr || len < overhead(strength)) {
        logError(log, "Not enough data for a WinZip AES entry");
        return false;
    }
    // The whole entry is at hand: the bytes are decrypted straight from the caller's block into
    // the output, which holds exactly the input less the overhead.
    const u32 saltBytes = saltSize(strength);
    WinZipAesContext ctx;
    u8 verifier[kVerifierSize];
    // The salt is the start of data. A failure here comes before fileEncInit() has written to ctx,
    // so this return has no keys to wipe, unlike the later ones.
    if (fileEncInit(strength, reinterpret_cast<const u8*>(password.getString()), password.getSize(),
                    data, verifier, ctx) != kInitOk) {
        logDecryptFailure(int(Failure::InitFailed), false, log, badPassword, badMac);
        return false;
    }
    // Compared before any output is made, so a wrong password normally costs only the key
    // derivation.
    if (!constantTimeEquals(verifier, data + saltBytes, kVerifierSize)) {
        explicit_bzero(&ctx, sizeof ctx);
        logDecryptFailure(int(Failure::BadPassword), false, log, badPassword, badMac);
        return false;
    }
    // Cannot go below zero after the length check. At strength 3, a 128-byte entry has n = 100:
    // salt in bytes 0 to 15, verifier in 16 and 17, data in 18 to 117, authentication code in 118
    // to 127.
    const u32 n = len - overhead(strength);
    if (!out.ensureCapacity(n)) {
        explicit_bzero(&ctx, sizeof ctx);
        logError(log, "The decrypted WinZip AES entry does not fit in memory");
        return false;
    }
    const u8* in = data + saltBytes + kVerifierSize;
    u8* plain = out.getData2();
    // Piece by piece, so that each piece is still in the cache for the second pass over it.
    constexpr u32 kPiece = 16 * 1024;
    // The cipher position and the running authentication code live in ctx, so the split does not
    // change the result. For n = 40000 the pieces are 16384, 16384 and 7232 bytes.
    for (u32 at = 0; at < n; at += kPiece) {
        const u32 piece = n - at < kPiece ? n - at : kPiece;
        fileEncDecryptTo(in + at, plain + at, piece, ctx);
    }
    u8 mac[kMacSize];
    // Also wipes ctx, so neither return below has to.
    fileEncEnd(mac, ctx);
    if (!constantTimeEquals(mac, data + len - kMacSize, kMacSize)) {
        // The plaintext is already in out's memory although its size was never set, so it is
        // cleared there too.
        if (n > 0) explicit_bzero(plain, n);
        logDecryptFailure(int(Failure::BadMac), false, log, badPassword, badMac);
        return false;
    }
    // Set only after the authentication code matched; until then the caller would see an empty
    // buffer.
    out.setSize(n);
    return true;
}

bool WinZipAes::decryptBuffer(const DataBuffer& in, const StringBuffer& password, int strength,
                              DataBuffer& out, LogBase* log, bool* badPassword, bool* badMac)
{
    // in and out must be different buffers, because out is cleared before the bytes of in are
    // read.
    return decryptMemory(in.getData2(), in.getSize(), password, strength, out, log, badPassword,
                         badMac);
}

bool WinZipAes::decryptSource(DataSource* src, const StringBuffer& password, int strength,
                              Output* out, LogBase* log, bool* badPassword, bool* badMac)
{
    if (badPassword) *badPassword = false;
    if (badMac) *badMac = false;
    if (src == nullptr || out == nullptr) {
        logError(log, "No source or output for WinZip AES decryption");
        return false;
    }
    WinZipAesDecryptProcessor stage(password, strength);
    // Both parts are needed: data can flow through to the end without the stage having verified
    // it. On false, out may already hold plaintext.
    const bool ok = runDecrypt(src, stage, out) && stage.verified();
    if (!ok) logDecryptFailure(int(stage.failure()), true, log, badPassword, badMac);
    return ok;
}

} // namespace varnock
