// The Crypt object's encryption and decryption: whole buffers, the byte, text and encoded members,
// whole files, and the bzip2 container members.

#include <varnock/crypto/ClsCrypt.h>

#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/crypto/TwoFish.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/StagedOutput.h>
#include <varnock/foundation/VarnockBzip2.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/PosixFile.h>

#include <climits>

namespace varnock {

namespace {

// Serves as the block size for Twofish too: the whole-block checks below pick either this or
// BlowFish::BLOCK.
constexpr u32 kAesBlock = 16;
constexpr char kNoKey[] =
    "No secret key has been set.  Need a secret key for symmetric encryption algorithms";

// A descriptor closed on every way out unless it was closed (and checked) before.
class FileHandle {
public:
    // Takes ownership of fd. An invalid descriptor may be passed in, and valid() then tells the
    // caller so, as transformFile does with the result of a failed open.
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd != kInvalidFileHandle) posixClose(m_fd);
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another open file.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd != kInvalidFileHandle; }
    bool close()
    {
        const int fd = m_fd;
        // Cleared before the close is tried, so the destructor does not close the descriptor
        // again, even when posixClose reports a failure.
        m_fd = kInvalidFileHandle;
        return posixClose(fd);
    }

private:
    int m_fd;
};

// Succeeds only when every byte has been written; a short count is a failure like an error from
// the call. An empty buffer succeeds without a write, which matters when a result is legitimately
// empty, such as an empty message.
bool writeAll(int fd, const DataBuffer& data, LogBase& log)
{
    size_t written = 0;
    if (data.getSize() == 0 || (posixWriteFully(fd, data.getData2(), data.getSize(), &written) &&
                                written == data.getSize()))
        return true;
    StringBuffer why("Failed to write to the output file: ");
    why.appendLastErrorText();
    log.logError(why.getString());
    return false;
}

// Fills piece with exactly n bytes from the descriptor's current position, or fails. A file that
// became shorter after its size was taken ends here, because got is then less than n.
bool readPiece(int fd, u32 n, DataBuffer& piece, LogBase& log)
{
    piece.clear();
    // The bytes are read straight into the buffer's storage, so the room must exist before the
    // read. The size is set only after a full read, so a failed one leaves piece with size 0.
    if (!piece.ensureCapacity(n)) return false;
    size_t got = 0;
    if (n == 0) return true;
    if (!posixReadFully(fd, piece.getData2(), n, &got) || got != n) {
        log.logError("Failed to read next chunk from input file");
        return false;
    }
    piece.setSize(n);
    return true;
}

// Gives the kNone file path a result of the same kind as the cipher calls return. A failed copy
// comes back as null, which the caller's check for a missing result picks up.
std::unique_ptr<DataBuffer> copyOf(const DataBuffer& in)
{
    std::unique_ptr<DataBuffer> out(new DataBuffer());
    if (!out->copyFrom(in)) return nullptr;
    return out;
}

} // namespace

// ---- whole buffers

const char* ClsCrypt::cipherName() const
{
    switch (m_cryptAlgorithm) {
    case kBlowfish:
        return "blowfish";
    case kTwofish:
        return "twofish";
    default:
        return "rijndael";
    }
}

// Two settings that stored data depends on, so they stay, but that surprise a caller who did not
// choose them: a key longer than KeyLength is cut to KeyLength, and CBC without an IV starts
// from an IV of zero bytes. Each is said once in the call's log.
void ClsCrypt::logQuietDefaults()
{
    const u32 keyBytes = m_secretKey.getSize();
    // KeyLength is in bits and the key in bytes, so the key is multiplied by 8, in 64 bits so that
    // the product cannot wrap. A 32-byte key with KeyLength 128 gives 256 > 128 and is reported;
    // with KeyLength 256 it is not.
    if (m_keyLength > 0 && u64(keyBytes) * 8 > u64(m_keyLength)) {
        m_log.logInfo("The secret key is longer than KeyLength: only its first KeyLength / 8 "
                      "bytes are used. Set KeyLength to the key's length in bits (256 for a "
                      "32-byte key) to use all of it.");
        m_log.logDataLong("keyBytes", s32(keyBytes));
        m_log.logDataLong("keyLength", m_keyLength);
    }
    // Mode 1 is ECB, which uses no IV, so the message is left out there.
    if (m_cipherMode != 1 && !m_hasIv && m_cryptAlgorithm == kRijndael)
        m_log.logInfo("No IV was set, so CBC starts from an IV of 16 zero bytes. Set IV (or call "
                      "GenerateRandomIV) for each message and keep it beside the data.");
    if (m_cipherMode != 1 && !m_hasIv && m_cryptAlgorithm == kTwofish)
        m_log.logInfo("No IV was set, so CBC starts from the fixed default IV of the Twofish "
                      "cipher. Set IV (or call GenerateRandomIV) for each message and keep it "
                      "beside the data.");
}

// Checks the settings before a cipher is set up, and logs the reason for a refusal. The size must
// be that of the whole input: transformFilePieces passes the file's size, not a piece's, because
// only the total decides whether padding is needed.
bool ClsCrypt::cipherSettingsAllowed(bool decrypting, u64 size)
{
    if (m_secretKey.getSize() == 0) {
        m_log.logError(kNoKey);
        return false;
    }
    // Schemes 0, 1 and 2 pad; any other value, negative ones included, adds nothing.
    const bool padsNothing = m_paddingScheme < 0 || m_paddingScheme > 2;
    if (m_cryptAlgorithm == kRijndael && decrypting && m_paddingScheme == 2) {
        m_log.logError("Padding scheme 2 adds random bytes that cannot be told from the data, so "
                       "it cannot be removed: decrypt with a padding scheme that removes nothing "
                       "(3) and cut the data to its known length.");
        return false;
    }
    // With scheme 3, 32 bytes pass (32 % 16 is 0) and 20 bytes are refused (20 % 16 is 4). An
    // empty input passes too, as 0 % 16 is 0.
    if (m_cryptAlgorithm == kRijndael && !decrypting && padsNothing && size % kAesBlock != 0) {
        m_log.logError("The padding scheme adds no padding, so the data must be a whole number of "
                       "16-byte blocks.");
        m_log.logDataLong("paddingScheme", m_paddingScheme);
        return false;
    }
    return true;
}

void ClsCrypt::configureAes(Rijndael2& aes)
{
    static const u8 kZeroIv[16] = {};
    // The IV is set even when the caller gave none. The kept m_aes may still hold the IV of an
    // earlier call, and skipping this step would start the new message from that one. No length
    // goes with the pointer, so m_iv must hold a whole 16-byte block whenever m_hasIv is true.
    aes.setIv(m_hasIv ? m_iv.getData2() : kZeroIv);
    aes.setPaddingScheme(m_paddingScheme);
}

// The part of the setup that the ciphers share, run for a new object by makeCipher and for the
// kept one by bufferCipher. Any mode other than 1 means CBC. Because the notes about defaults are
// logged from here, a file gets them once and not once per piece.
void ClsCrypt::applyKeyAndMode(SymmetricAlgorithm2& cipher)
{
    cipher.setKeyLength(m_keyLength);
    cipher.setKey(m_secretKey);
    logQuietDefaults();
    if (m_cipherMode == 1)
        cipher.setModeEcb();
    else
        cipher.setModeCbc();
}

// Builds a new cipher object that the caller owns, or returns null after the refusal has been
// logged. The file path uses it for all algorithms, AES included, so the state of a long run over
// pieces stays apart from m_aes.
std::unique_ptr<SymmetricAlgorithm2> ClsCrypt::makeCipher(bool decrypting, u64 size)
{
    if (!cipherSettingsAllowed(decrypting, size)) return nullptr;
    std::unique_ptr<SymmetricAlgorithm2> cipher;
    if (m_cryptAlgorithm == kBlowfish) {
        cipher.reset(new BlowFish());
    } else if (m_cryptAlgorithm == kTwofish) {
        // setIv is called through the concrete type, so a typed pointer is kept beside the owning
        // one. The owner takes the object before anything else is done with it.
        TwoFish* twofish = new TwoFish();
        cipher.reset(twofish);
        // With no IV given, the new object keeps its built-in default. That works without a reset
        // because a Twofish object is not reused between calls.
        if (m_hasIv) twofish->setIv(m_iv.getData2());
    } else {
        Rijndael2* aes = new Rijndael2();
        cipher.reset(aes);
        configureAes(*aes);
    }
    applyKeyAndMode(*cipher);
    return cipher;
}

// The buffer members of AES run on one kept Rijndael2, so that a key used for many messages is
// expanded once per direction instead of once per call (the object keeps its schedules with the
// key bytes and size they came from, Rijndael2.h). Every setting is applied to it again on every
// call, exactly as a new object would get it, so nothing of an earlier call's settings stays in
// force, and a call that fails half-way leaves nothing the next one trusts.
SymmetricAlgorithm2* ClsCrypt::bufferCipher(bool decrypting, u64 size,
                                            std::unique_ptr<SymmetricAlgorithm2>& fresh)
{
    // The returned pointer is only borrowed. Here the object belongs to fresh, so the caller must
    // keep fresh alive for as long as it uses the cipher; for AES it belongs to m_aes. Null means
    // the settings were refused.
    if (m_cryptAlgorithm != kRijndael) {
        fresh = makeCipher(decrypting, size);
        return fresh.get();
    }
    if (!cipherSettingsAllowed(decrypting, size)) return nullptr;
    if (!m_aes) m_aes.reset(new Rijndael2());
    configureAes(*m_aes);
    applyKeyAndMode(*m_aes);
    return m_aes.get();
}

bool ClsCrypt::encryptData(const DataBuffer& in, DataBuffer& out)
{
    // The output is emptied before the input is read, so in and out must be different buffers.
    // Members whose caller could pass one buffer for both go through withSeparateInput first.
    out.clear();
    if (m_cryptAlgorithm == kNone) return out.copyFrom(in);
    // An empty input succeeds with an empty output before any certificate is looked for, so no
    // recipient has to be set in that case.
    if (m_cryptAlgorithm == kPki) return in.getSize() == 0 || pkiEncrypt(in, out);
    std::unique_ptr<SymmetricAlgorithm2> fresh;
    SymmetricAlgorithm2* cipher = bufferCipher(false, in.getSize(), fresh);
    if (!cipher) return false;
    // An empty input under a scheme that pads is one block of padding, which any CBC peer reads
    // back as nothing; only a scheme that adds nothing leaves it empty.
    const bool padsNothing = m_paddingScheme < 0 || m_paddingScheme > 2;
    // This comes after bufferCipher, so an empty input still fails when there is no key. It also
    // leaves the last-algorithm and last-certificate fields as they were, since nothing was
    // enciphered.
    if (in.getSize() == 0 && m_cryptAlgorithm == kRijndael && padsNothing) return true;
    m_lastCertSubject.clear();
    m_lastAlgorithm.setString(cipherName());
    // The input is read where it lies (the cipher pads a copy of its last partial block only) and
    // the ciphertext is written straight into out.
    if (!cipher->encryptAll(in, out) || out.getSize() == 0) {
        out.clear();
        m_log.logError("The data could not be enciphered: the result would not fit a buffer.");
        // The log takes a signed 32-bit number. A size of 3000000000 would turn negative in the
        // cast, so it is logged as 2147483647.
        m_log.logDataLong("inputSize", s32(in.getSize() > INT_MAX ? INT_MAX : in.getSize()));
        return false;
    }
    return true;
}

// The reverse of encryptData, with the same need for separate buffers. On failure out is left
// empty, so no partly deciphered data reaches the caller.
bool ClsCrypt::decryptData(const DataBuffer& in, DataBuffer& out)
{
    out.clear();
    if (m_cryptAlgorithm == kNone) return out.copyFrom(in);
    if (m_cryptAlgorithm == kPki) return pkiDecrypt(in, out);
    std::unique_ptr<SymmetricAlgorithm2> fresh;
    SymmetricAlgorithm2* cipher = bufferCipher(true, in.getSize(), fresh);
    if (!cipher) return false;
    m_lastCertSubject.clear();
    m_lastAlgorithm.setString(cipherName());
    const u32 block = m_cryptAlgorithm == kBlowfish ? BlowFish::BLOCK : kAesBlock;
    // With AES, 40 bytes are refused, since 40 % 16 is 8. An empty input passes this test and is
    // left to the cipher.
    if (in.getSize() % block != 0) {
        m_log.logError("The ciphertext is not a whole number of cipher blocks: it is damaged or "
                       "was not made by this cipher.");
        return false;
    }
    if (cipher->decryptAll(in, out)) return true;
    out.clear();
    // The cipher reports both kinds of failure as false; paddingRefused() tells them apart, so a
    // wrong key or damaged data is not reported as a size problem.
    m_log.logError(cipher->paddingRefused()
                       ? SymmetricAlgorithm2::BAD_PADDING_TEXT
                       : "The data could not be deciphered: the result would not fit a buffer.");
    return false;
}

bool ClsCrypt::pkiEncrypt(const DataBuffer& in, DataBuffer& out)
{
    // Owns a certificate found by subject. It must live until the encryption is over, because
    // recipient then points into it; with m_encryptCert set, it stays empty.
    std::unique_ptr<Certificate> found;
    const Certificate* recipient = nullptr;
    if (m_encryptCert) {
        recipient = m_encryptCert->m_cert.get();
        // A certificate object that holds no certificate ends the call. The search by subject is
        // not tried as a second choice.
        if (recipient == nullptr) return false;
    } else {
        found = findCertBySubject(m_encryptCertSubject.getString());
        if (!found) {
            logSearchFailure(m_encryptCertSubject.getString());
            return false;
        }
        recipient = found.get();
    }
    noteCertificateUsed(*recipient);
    VN_Crypt crypt;
    applyCsp(crypt);
    if (crypt.encrypt(in.getData2(), in.getSize(), out, *recipient, &m_log)) return true;
    out.clear();
    return false;
}

bool ClsCrypt::pkiDecrypt(const DataBuffer& in, DataBuffer& out)
{
    // Reset before the attempt, so a failed call does not leave the certificate subject of an
    // earlier one behind.
    m_lastCertSubject.clear();
    m_lastAlgorithm.setString("pki");
    std::vector<CertificateStore*> stores = searchStores();
    VN_Crypt crypt;
    applyCsp(crypt);
    crypt.setUseOnlyGivenStores();
    std::unique_ptr<Certificate> cert;
    if (!crypt.decrypt(in.getData2(), in.getSize(), out, &stores, &cert, &m_log)) {
        out.clear();
        return false;
    }
    // Decryption can succeed without handing back a certificate; the subject then stays empty, as
    // cleared above. When there is one, it must be noted before the move, which leaves cert null.
    if (cert) {
        noteCertificateUsed(*cert);
        setLastCert(std::move(cert));
    }
    return true;
}

// ---- members

bool ClsCrypt::encryptMember(const DataBuffer& in, DataBuffer& out, bool logSizes)
{
    if (!encryptData(in, out)) {
        m_log.logError("Failed to encrypt data");
        return false;
    }
    if (logSizes) {
        m_log.logDataLong("originalDataSize", s32(in.getSize() > INT_MAX ? INT_MAX : in.getSize()));
        m_log.logDataLong("encryptedDataSize",
                          s32(out.getSize() > INT_MAX ? INT_MAX : out.getSize()));
    }
    return true;
}

bool ClsCrypt::decryptMember(const DataBuffer& in, DataBuffer& out, bool logSizes)
{
    if (!decryptData(in, out)) {
        m_log.logError("Failed to decrypt data");
        return false;
    }
    if (logSizes) {
        m_log.logDataLong("originalDataSize", s32(in.getSize() > INT_MAX ? INT_MAX : in.getSize()));
        m_log.logDataLong("decryptedDataSize",
                          s32(out.getSize() > INT_MAX ? INT_MAX : out.getSize()));
    }
    return true;
}

bool ClsCrypt::Encrypt(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "Encrypt");
    return frame.run(false, [&] {
        // encryptData clears out before it reads, so a caller passing the same buffer twice would
        // lose the input without this step.
        return withSeparateInput(
            in, out, [&](const DataBuffer& src) { return encryptMember(src, out, true); });
    });
}

bool ClsCrypt::Decrypt(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "Decrypt");
    return frame.run(false, [&] {
        return withSeparateInput(
            in, out, [&](const DataBuffer& src) { return decryptMember(src, out, true); });
    });
}

bool ClsCrypt::EncryptStrX(XString& text, DataBuffer& out)
{
    CallFrame frame(*this, "EncryptString");
    return frame.run(false, [&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        return encryptMember(bytes, out, true);
    });
}

// Turns the plaintext into text with bytesToString, where DecryptStringX and DecryptStringENCX use
// bytesToUtf16Text. The members are therefore not interchangeable for the same ciphertext.
bool ClsCrypt::DecryptStrX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "Decrypt");
    return frame.run(false, [&] {
        // Cleared first, so a failed decryption leaves an empty string and not the caller's old
        // text.
        out.clear();
        DataBuffer bytes;
        if (!decryptMember(in, bytes, true)) return false;
        bytesToString(bytes, out);
        return true;
    });
}

bool ClsCrypt::EncryptBytes(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "EncryptBytes");
    return frame.run(false, [&] {
        return withSeparateInput(
            in, out, [&](const DataBuffer& src) { return encryptMember(src, out, false); });
    });
}

bool ClsCrypt::EncryptStringX(XString& text, DataBuffer& out)
{
    CallFrame frame(*this, "EncryptString");
    return frame.run(false, [&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        return encryptMember(bytes, out, false);
    });
}

bool ClsCrypt::EncryptBytesENCX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "EncryptBytesENC");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes;
        // The encoding step runs only if the encryption succeeded, and its own failure also fails
        // the call.
        return encryptMember(in, bytes, false) && encodeByEncodingMode(bytes, out);
    });
}

bool ClsCrypt::EncryptStringENCX(XString& text, XString& out)
{
    CallFrame frame(*this, "EncryptStringENC");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer plain, bytes;
        textToBytes(text, plain);
        return encryptMember(plain, bytes, false) && encodeByEncodingMode(bytes, out);
    });
}

bool ClsCrypt::DecryptBytes(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "DecryptBytes");
    return frame.run(false, [&] {
        return withSeparateInput(
            in, out, [&](const DataBuffer& src) { return decryptMember(src, out, false); });
    });
}

bool ClsCrypt::DecryptStringX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "DecryptString");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes;
        if (!decryptMember(in, bytes, false)) return false;
        bytesToUtf16Text(bytes, out);
        return true;
    });
}

bool ClsCrypt::DecryptBytesENCX(XString& encoded, DataBuffer& out)
{
    CallFrame frame(*this, "DecryptBytesENC");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes;
        // The text is decoded into a local buffer first; if that fails, no decryption is tried and
        // out stays empty.
        return decodeByEncodingMode(encoded, bytes) && decryptMember(bytes, out, false);
    });
}

bool ClsCrypt::DecryptStringENCX(XString& encoded, XString& out)
{
    CallFrame frame(*this, "DecryptStringENC");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes, plain;
        if (!decodeByEncodingMode(encoded, bytes) || !decryptMember(bytes, plain, false)) {
            m_log.logError("Failed to decrypt data.");
            return false;
        }
        bytesToUtf16Text(plain, out);
        // Non-empty plaintext that gives no text as UTF-16 is read again as ANSI. The terminator
        // is added because setFromAnsi gets a pointer without a length, so the text ends at the
        // first zero byte.
        if (out.isEmpty() && plain.getSize() != 0) {
            plain.appendChar('\0');
            out.setFromAnsi(reinterpret_cast<const char*>(plain.getData2()));
        }
        return true;
    });
}

// ---- files

bool ClsCrypt::VnEncryptFileX(XString& inPath, XString& outPath)
{
    CallFrame frame(*this, "EncryptFile");
    return frame.run(false, [&] { return transformFile(false, inPath, outPath); });
}

bool ClsCrypt::VnDecryptFileX(XString& inPath, XString& outPath)
{
    CallFrame frame(*this, "DecryptFile");
    return frame.run(false, [&] { return transformFile(true, inPath, outPath); });
}

// The input is opened and measured before the output is created, so a missing or unreadable input
// does not touch the output path.
bool ClsCrypt::transformFile(bool decrypting, XString& inPath, XString& outPath)
{
    FileHandle in(FileSys::openFileForRead(inPath, &m_log));
    if (!in.valid()) return false;
    PosixFileStat st;
    // The size is asked of the open descriptor and not of the path, so it belongs to the file that
    // will be read.
    if (!posixStatHandle(in.get(), &st)) {
        StringBuffer why("Failed to read the input file's size: ");
        why.appendLastErrorText();
        m_log.logError(why.getString());
        return false;
    }
    // The output is written beside its name and takes it only when it is whole, so a failure
    // leaves what the name held (a device such as /dev/full is written in place and never
    // removed), and an output that is the input itself is read whole before it is replaced.
    StagedOutput out;
    if (!out.open(outPath.getUtf8(), true, "Failed to create the output file", m_log)) return false;
    bool ok = m_cryptAlgorithm == kPki
                  ? transformFileWhole(decrypting, in.get(), out.fd(), st.size)
                  : transformFilePieces(decrypting, in.get(), out.fd(), st.size);
    // finish runs after a failure as well, since it needs the outcome to decide whether the staged
    // data takes the name. Its answer replaces ok, so a failure in this last step also fails the
    // call.
    ok = out.finish(ok, m_log);
    if (!ok) m_log.logError(decrypting ? "Failed to decrypt data" : "Failed to encrypt data");
    return ok;
}

// A PKCS#7 message is one unit: the whole file is read, enveloped or opened, and written.
bool ClsCrypt::transformFileWhole(bool decrypting, int in, int out, u64 size)
{
    // The check must come before the cast to u32 below, which would otherwise silently drop the
    // high bits of a larger size.
    if (size > u64(INT_MAX)) {
        m_log.logError("The file is too large to be one public-key message (2 GiB at most).");
        return false;
    }
    // An empty file stands for an empty message both ways.
    if (size == 0) return true;
    DataBuffer data, result;
    if (!readPiece(in, u32(size), data, m_log)) return false;
    const bool ok = decrypting ? decryptData(data, result) : encryptData(data, result);
    return ok && writeAll(out, result, m_log);
}

// The pieces leave no trace: one key schedule runs over the whole file, the chaining value carries
// over from piece to piece and only the last piece is padded (or has its padding removed), so the
// output is what one whole-buffer call over the file gives. Every piece but the last is a whole
// number of blocks, whichever way the file is split.
bool ClsCrypt::transformFilePieces(bool decrypting, int in, int out, u64 size)
{
    std::unique_ptr<SymmetricAlgorithm2> cipher;
    if (m_cryptAlgorithm != kNone) {
        cipher = makeCipher(decrypting, size);
        if (!cipher) return false;
        m_lastCertSubject.clear();
        m_lastAlgorithm.setString(cipherName());
        const u32 block = m_cryptAlgorithm == kBlowfish ? BlowFish::BLOCK : kAesBlock;
        if (decrypting && size % block != 0) {
            m_log.logError("The ciphertext is not a whole number of cipher blocks: it is damaged "
                           "or was not made by this cipher.");
            return false;
        }
    }
    // An empty file gives what an empty buffer gives: one block of padding when enciphering
    // under a scheme that pads, nothing otherwise.
    if (size == 0 && cipher && !decrypting) {
        DataBuffer nothing;
        std::unique_ptr<DataBuffer> padding = cipher->encryptBuffer(nothing);
        return padding && writeAll(out, *padding, m_log);
    }
    const bool chained = m_cryptAlgorithm == kRijndael || m_cryptAlgorithm == kTwofish;
    u64 remaining = size;
    bool first = true;
    // first and last select the cipher call. With P for kFilePiece, a file of P bytes is both
    // first and last and takes the whole-buffer call. One of 2P + 5 bytes takes the first, next
    // and last calls: P + 5 bytes remain after the first piece, so last stays false, and 5 after
    // the second, which sets it.
    bool last = remaining <= kFilePiece;
    DataBuffer piece, chain;
    // Decryption hands this array to each chunk call to carry the chaining value. Encryption uses
    // chain instead, which the loop fills from the ciphertext itself.
    u8 decryptChain[16] = {};
    while (remaining > 0) {
        const u32 n = remaining < kFilePiece ? u32(remaining) : kFilePiece;
        if (!readPiece(in, n, piece, m_log)) return false;
        remaining -= n;
        std::unique_ptr<DataBuffer> result;
        if (!cipher) {
            result = copyOf(piece);
        } else if (decrypting) {
            result = first && last ? cipher->decryptBuffer(piece)
                     : first       ? cipher->decryptFirstChunk(piece, decryptChain)
                     : last        ? cipher->decryptLastChunk(piece, decryptChain)
                                   : cipher->decryptNextChunk(piece, decryptChain);
            // Tested before the check for a missing result, so that refused padding gets its own
            // message and not the general one.
            if (cipher->paddingRefused()) {
                m_log.logError(SymmetricAlgorithm2::BAD_PADDING_TEXT);
                return false;
            }
            // No padding is removed before the last piece, so an earlier one must come out exactly
            // as long as it went in. Any other length would shift the rest of the output, so it is
            // turned into a failure.
            if (result && !last && result->getSize() != n) result.reset();
        } else {
            result = first && last ? cipher->encryptBuffer(piece)
                     : first       ? cipher->encryptFirstChunk(piece)
                     : last        ? cipher->encryptLastChunk(piece, chain)
                                   : cipher->encryptNextChunk(piece, chain);
            // Enciphering never makes data shorter, so a result below n bytes is incomplete and is
            // dropped.
            if (result && result->getSize() < n) result.reset();
            if (result && chained && result->getSize() >= 16) {
                chain.clear();
                // In CBC the next block is combined with the ciphertext block before it, so the
                // last 16 bytes are kept: bytes 48 to 63 of a 64-byte result. Without them the
                // next piece could not continue the chain.
                chain.append(result->getData2() + result->getSize() - 16, 16);
            }
        }
        if (!result) {
            m_log.logError("A piece of the file could not be processed.");
            return false;
        }
        // Pieces are written as they are ready, so when the last one is refused for its padding,
        // earlier plaintext has already gone to out. The staging in transformFile is what keeps it
        // from taking the output name.
        if (!writeAll(out, *result, m_log)) return false;
        // Set for the next round, once this piece is done: if what remains fits in one piece, that
        // piece is the final one.
        if (remaining <= kFilePiece) last = true;
        first = false;
    }
    return true;
}

// ---- bzip2

bool ClsCrypt::CompressBytes(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "CompressBytes");
    return frame.run(false, [&] {
        // compress gives no result to test here, so the member reports success once it returns.
        VarnockBzip2::compress(in, out);
        return true;
    });
}

bool ClsCrypt::CompressStringX(XString& text, DataBuffer& out)
{
    CallFrame frame(*this, "CompressString");
    return frame.run(false, [&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        VarnockBzip2::compress(bytes, out);
        return true;
    });
}

bool ClsCrypt::CompressBytesENCX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "CompressBytesENC");
    return frame.run(false, [&] {
        DataBuffer packed;
        VarnockBzip2::compress(in, packed);
        // With an encoded result, the outcome of the call is that of the encoding step.
        return encodeByEncodingMode(packed, out);
    });
}

bool ClsCrypt::CompressStringENCX(XString& text, XString& out)
{
    CallFrame frame(*this, "CompressStringENC");
    return frame.run(false, [&] {
        DataBuffer bytes, packed;
        textToBytes(text, bytes);
        VarnockBzip2::compress(bytes, packed);
        return encodeByEncodingMode(packed, out);
    });
}

namespace {

bool inflateContainer(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    out.clear();
    if (VarnockBzip2::uncompress(in, out)) return true;
    // A stream that breaks part-way may already have produced output; clearing it means a failure
    // always comes with an empty buffer.
    out.clear();
    log.logError("The data is not a bzip2 container of this library, or its stream is damaged.");
    return false;
}

} // namespace

bool ClsCrypt::InflateBytes(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "InflateBytes");
    return frame.run(false, [&] {
        // inflateContainer clears out before it reads the input, so the two must not be the same
        // buffer.
        return withSeparateInput(
            in, out, [&](const DataBuffer& src) { return inflateContainer(src, out, m_log); });
    });
}

bool ClsCrypt::InflateStringX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "InflateString");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes;
        if (!inflateContainer(in, bytes, m_log)) return false;
        bytesToUtf16Text(bytes, out);
        return true;
    });
}

bool ClsCrypt::InflateBytesENCX(XString& encoded, DataBuffer& out)
{
    CallFrame frame(*this, "InflateBytesENC");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer packed;
        return decodeByEncodingMode(encoded, packed) && inflateContainer(packed, out, m_log);
    });
}

bool ClsCrypt::InflateStringENCX(XString& encoded, XString& out)
{
    CallFrame frame(*this, "InflateStringENC");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer packed, bytes;
        // The steps undo CompressStringENCX in reverse order: decode, unpack, then turn the bytes
        // into text. Failure in either of the first two leaves out empty.
        if (!decodeByEncodingMode(encoded, packed) || !inflateContainer(packed, bytes, m_log))
            return false;
        bytesToUtf16Text(bytes, out);
        return true;
    });
}

} // namespace varnock
