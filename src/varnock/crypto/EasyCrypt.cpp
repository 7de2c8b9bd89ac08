#include <varnock/crypto/EasyCrypt.h>

#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/crypto/TwoFish.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileDataSource.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/StagedOutput.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ContentCoding.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace varnock {

namespace {

constexpr u32 CHAIN_SIZE = 16;

void logError(LogBase* log, const char* text)
{
    if (log) log->logError(text);
}

// Which codes a form takes: the buffer form reads every code but 1, 2 and 0 as Blowfish; the file
// form knows only 1, 2 and 3.
enum class CodeSet { Buffer, File };

// The cipher for an algorithm code, keyed and set up as every EasyCrypt format has it; null (and
// the reason logged) for a code that names no cipher of the form.
std::unique_ptr<SymmetricAlgorithm2> makeCipher(CodeSet codes, int algorithm, int keyBits,
                                                const char* password, LogBase* log)
{
    std::unique_ptr<SymmetricAlgorithm2> cipher;
    if (algorithm == EasyCrypt::ALGORITHM_AES) {
        cipher = std::make_unique<Rijndael2>();
    } else if (algorithm == EasyCrypt::ALGORITHM_TWOFISH) {
        cipher = std::make_unique<TwoFish>();
    } else if (algorithm == EasyCrypt::ALGORITHM_BLOWFISH ||
               (codes == CodeSet::Buffer && algorithm != 0)) {
        cipher = std::make_unique<BlowFish>();
    } else {
        logError(log, codes == CodeSet::Buffer
                          ? "Unknown encryption algorithm: 0 names no cipher (1 is AES, 2 Twofish, "
                            "3 and any other code Blowfish)."
                          : "Unknown encryption algorithm: the codes are 1 (AES), 2 (Twofish) and "
                            "3 (Blowfish).");
        if (log) log->logDataLong("algorithm", algorithm);
        return nullptr;
    }
    cipher->setKeyLength(keyBits);
    cipher->setModeCbc();
    cipher->setPassword(password);
    return cipher;
}

bool checkArguments(const char* password, const void* data, LogBase* log)
{
    if (!password) {
        logError(log, "No password given.");
        return false;
    }
    if (!data) {
        logError(log, "No data given.");
        return false;
    }
    return true;
}

} // namespace

bool EasyCrypt::encryptBytes(int algorithm, int keyBits, const char* password, const void* data,
                             u32 length, DataBuffer& out, LogBase* log)
{
    if (length == 0) {
        out.clear();
        return true;
    }
    if (!checkArguments(password, data, log)) return false;
    std::unique_ptr<SymmetricAlgorithm2> cipher =
        makeCipher(CodeSet::Buffer, algorithm, keyBits, password, log);
    if (!cipher) return false;
    DataBuffer padded;
    if (!padded.append(data, length) || !padded.appendPadding(0)) {
        logError(log, "The data is too large to encrypt.");
        return false;
    }
    DataBuffer result;
    if (!cipher->encryptAll(padded, result)) {
        logError(log, "The data is too large to encrypt.");
        return false;
    }
    out.takeBuffer(result);
    return true;
}

bool EasyCrypt::decryptBytes(int algorithm, int keyBits, const char* password, const void* data,
                             u32 length, DataBuffer& out, LogBase* log)
{
    if (length == 0) {
        out.clear();
        return true;
    }
    if (!checkArguments(password, data, log)) return false;
    std::unique_ptr<SymmetricAlgorithm2> cipher =
        makeCipher(CodeSet::Buffer, algorithm, keyBits, password, log);
    if (!cipher) return false;
    // A read-only view of the caller's bytes: deciphering never writes its input.
    DataBuffer in;
    in.borrowData(static_cast<u8*>(const_cast<void*>(data)), length);
    DataBuffer result;
    const bool ok = cipher->decryptAll(in, result);
    in.releaseData();
    if (!ok) {
        logError(log, cipher->paddingRefused() ? SymmetricAlgorithm2::BAD_PADDING_TEXT
                                               : "The data is too large to decrypt.");
        return false;
    }
    // The data's own padding, under the cipher's, is checked as strictly.
    if (!SymmetricAlgorithm2::removeCheckedPadding(result)) {
        logError(log, SymmetricAlgorithm2::BAD_PADDING_TEXT);
        return false;
    }
    out.takeBuffer(result);
    return true;
}

void EasyCrypt::encryptStringToBase64(const char* password, StringBuffer& text)
{
    if (text.getSize() == 0) return;
    DataBuffer cipherText;
    const bool ok =
        encryptBytes(ALGORITHM_AES, 128, password, text.getString(), text.getSize(), cipherText);
    text.clear();
    if (!ok) return;
    ContentCoding coder;
    coder.encodeBase64NoCrLf(cipherText.getData2(), cipherText.getSize(), text);
}

void EasyCrypt::decryptBase64String(const char* password, StringBuffer& text)
{
    if (text.getSize() == 0) return;
    u32 n = 0;
    std::unique_ptr<u8, decltype(&std::free)> decoded(
        ContentCoding::decodeBase64(text.getString(), text.getSize(), &n), &std::free);
    if (!decoded || n == 0) return;
    DataBuffer plain;
    const bool ok = decryptBytes(ALGORITHM_AES, 128, password, decoded.get(), n, plain);
    text.clear();
    if (ok) text.appendN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
}

namespace {

// One pass of the file form over an open input and output, chunk by chunk.
class FileCipherRun {
public:
    FileCipherRun(SymmetricAlgorithm2& cipher, bool decrypting, LogBase* log)
        : m_cipher(cipher), m_decrypting(decrypting), m_log(log)
    {
    }

    bool run(int inHandle, int outHandle, u32 size)
    {
        FileDataSource source;
        source.setHandle(inHandle);
        OutputFile output(outHandle);
        DataBuffer chunk(EasyCrypt::FILE_CHUNK + 64);
        u32 remaining = size;
        bool first = true;
        bool last = remaining <= EasyCrypt::FILE_CHUNK;
        for (;;) {
            u32 got = 0;
            chunk.clear();
            if (!source.readBytes(chunk.getData2(), EasyCrypt::FILE_CHUNK, &got)) {
                logError(m_log, "Failed to read the input file.");
                return false;
            }
            if (got == 0) break;
            if (got > remaining || (got < remaining && got < EasyCrypt::FILE_CHUNK)) {
                logError(m_log, "The input file changed while it was read.");
                return false;
            }
            remaining -= got;
            chunk.setSize(got);
            std::unique_ptr<DataBuffer> result = cipherChunk(chunk, first, last);
            if (!result) return false;
            if (result->getSize() &&
                output.write(result->getData2(), 1, result->getSize()) != result->getSize()) {
                logError(m_log, "Failed to write the output file.");
                return false;
            }
            if (last && remaining == 0) return endOfInput(source);
            last = remaining <= EasyCrypt::FILE_CHUNK;
            first = false;
        }
        if (remaining != 0) {
            logError(m_log, "The input file changed while it was read.");
            return false;
        }
        return true;
    }

private:
    // Null when a chunk cannot be enciphered (an empty ciphertext of data means failure; an empty
    // plaintext is a legitimate result of deciphering padding only).
    std::unique_ptr<DataBuffer> cipherChunk(DataBuffer& chunk, bool first, bool last)
    {
        std::unique_ptr<DataBuffer> result;
        if (m_decrypting) {
            if (first && last)
                result = m_cipher.decryptBuffer(chunk);
            else if (first)
                result = m_cipher.decryptFirstChunk(chunk, m_decryptChain);
            else if (!last)
                result = m_cipher.decryptNextChunk(chunk, m_decryptChain);
            else
                result = m_cipher.decryptLastChunk(chunk, m_decryptChain);
            if (m_cipher.paddingRefused()) {
                logError(m_log, SymmetricAlgorithm2::BAD_PADDING_TEXT);
                return nullptr;
            }
            return result;
        }
        if (first && last)
            result = m_cipher.encryptBuffer(chunk);
        else if (first)
            result = m_cipher.encryptFirstChunk(chunk);
        else if (!last)
            result = m_cipher.encryptNextChunk(chunk, m_encryptChain);
        else
            result = m_cipher.encryptLastChunk(chunk, m_encryptChain);
        if (!result || result->getSize() < CHAIN_SIZE) {
            logError(m_log, "Failed to encrypt a chunk of the file.");
            return nullptr;
        }
        m_encryptChain.clear();
        m_encryptChain.append(result->getData2() + result->getSize() - CHAIN_SIZE, CHAIN_SIZE);
        return result;
    }

    // After the chunk that the file's size made the last one, the input must be at its end.
    bool endOfInput(FileDataSource& source)
    {
        u8 probe[1];
        u32 got = 0;
        if (!source.readBytes(probe, sizeof probe, &got)) {
            logError(m_log, "Failed to read the input file.");
            return false;
        }
        if (got == 0) return true;
        logError(m_log, "The input file changed while it was read.");
        return false;
    }

    SymmetricAlgorithm2& m_cipher;
    bool m_decrypting;
    LogBase* m_log;
    DataBuffer m_encryptChain;
    u8 m_decryptChain[CHAIN_SIZE] = {};
};

bool cipherFile(bool decrypting, int algorithm, int keyBits, const char* password,
                const char* inPath, const char* outPath, LogBase* log)
{
    if (!password || !inPath || !outPath) {
        logError(log, "A password, an input path and an output path are needed.");
        return false;
    }
    std::unique_ptr<SymmetricAlgorithm2> cipher =
        makeCipher(CodeSet::File, algorithm, keyBits, password, log);
    if (!cipher) return false;
    FileInfo info;
    if (!info.loadFileInfoUtf8(inPath, log)) return false;
    ScopedFileHandle in(FileSys::openFileForRead(inPath, log));
    if (!in.isOpen()) return false;
    // A failure leaves what the output's name held; a device is written in place.
    LogNull quiet;
    LogBase& outLog = log != nullptr ? *log : quiet;
    StagedOutput out;
    if (!out.open(outPath, true, "Failed to create the output file.", outLog)) return false;
    FileCipherRun run(*cipher, decrypting, log);
    return out.finish(run.run(in.fd(), out.fd(), info.size), outLog);
}

} // namespace

bool EasyCrypt::encryptFile(int algorithm, int keyBits, const char* password, const char* inPath,
                            const char* outPath, LogBase* log)
{
    return cipherFile(false, algorithm, keyBits, password, inPath, outPath, log);
}

bool EasyCrypt::decryptFile(int algorithm, int keyBits, const char* password, const char* inPath,
                            const char* outPath, LogBase* log)
{
    return cipherFile(true, algorithm, keyBits, password, inPath, outPath, log);
}

} // namespace varnock
