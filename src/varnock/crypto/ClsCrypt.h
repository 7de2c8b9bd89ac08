#pragma once
// ClsCrypt: the facade of the public Crypt and Crypt2 objects, which are two sets of members
// over the same object. It encrypts and decrypts with Rijndael (AES), Blowfish or Twofish under a
// secret key or with certificates through PKCS#7 (VN_Crypt), encrypts whole files, compresses
// with the bzip2 container, hashes, signs and verifies detached PKCS#7 signatures, and writes
// binary results as text by EncodingMode.
//
// Sources: this file's settings, names, keys and text conversions in ClsCrypt.cpp; encryption,
// files and compression in ClsCrypt_cipher.cpp; digests, encodings, signatures, certificates and
// stores in ClsCrypt_sign.cpp; the members that compress before encrypting, which need the Zip
// layer, in zip/ClsCrypt_zip.cpp.
//
// Names. A name setter cleans the text (UTF-8, every '-' removed, and every blank for the
// encoding and the mode, trimmed, lower-cased) and then knows:
//   CryptAlgorithm  "pki", "aes" / "rijndael" / "rjindael", "blowfish", "twofish", "none";
//   HashAlgorithm   "sha1", "sha256", "sha384", "sha512", "md2", "md5", "haval";
//   EncodingMode    texts beginning "base", "q", "hex", "ur" (base64, qp, hex, url) and "ht"
//                   (html, which names no binary encoding: every member that would encode or
//                   decode by it fails with a log text);
//   CipherMode      texts beginning "cb" (CBC) or "ec" (ECB);
//   CompressionAlgorithm "bzip2".
// Any other name is refused: the setter returns false, logs why (clearing the log, as a call of
// its own) and leaves the setting as it was. A known name changes nothing in the log.
//
// Safety rules kept everywhere: a symmetric cipher needs a secret key for encrypting and for
// decrypting (there is no built-in key); GenerateRandomIV draws IVs from the kernel's generator
// (without an IV, CBC starts from 16 zero bytes under AES and from the cipher's fixed default IV
// under Twofish, and the call's log says so, as it does when a key longer than KeyLength is cut to
// it); padding
// scheme 2 (random bytes) cannot be taken off, so decrypting under it is refused; a padding scheme
// that adds nothing takes whole blocks only. The ENC members that decode text fail on text that is
// not valid Base64 (under EncodingMode base64) instead of going on with nothing. Where the older
// behaviour lost data or reported a
// failure as success: an empty input (buffer or file) under a scheme that pads is one block of
// padding, as PKCS#7 has it and every CBC peer reads back as nothing; decrypting checks scheme-0
// padding whole (SymmetricAlgorithm2.h), so a wrong key or a damaged last block fails with one
// text instead of giving noise. Certificates chosen for new messages match their
// subject or address exactly and are never expired, not yet valid or revoked; verification checks
// the signer's chain and usages unless a verify certificate pins the signer (VN_Crypt.h).
//
// Facade rules: no member throws; a failed byte or text result is empty.

#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/CryptoSettings.h>
#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/Charset.h>

#include <memory>
#include <vector>

namespace varnock {

class Certificate;
class ClsCert;
class ClsCertStore;
class ClsCSP;
class Rijndael2;
class SymmetricAlgorithm2;
class VN_Crypt;
class XString;

class ClsCrypt : public ClsBase {
public:
    // Files are processed in pieces of this many bytes (a multiple of every block size).
    static constexpr u32 kFilePiece = 800000;

    enum CryptCode { kPki = 1, kRijndael = 2, kBlowfish = 3, kTwofish = 4, kNone = 5 };
    enum HashCode {
        kSha1 = 1,
        kSha384 = 2,
        kSha512 = 3,
        kMd2 = 4,
        kMd5 = 5,
        kHaval = 6,
        kSha256 = 7
    };
    enum EncodingCode { kBase64 = 1, kQp = 2, kHex = 3, kUrl = 4, kHtml = 5 };

    // rijndael, sha1, base64, CBC, 128-bit keys, padding scheme 0, the ANSI code page.
    ClsCrypt();
    ~ClsCrypt() override;

    // ---- Names and settings (Algorithm: the text forms of the header comment)
    void get_CryptAlgorithmX(XString& out);
    bool put_CryptAlgorithmX(XString& name);
    void get_HashAlgorithmX(XString& out);
    bool put_HashAlgorithmX(XString& name);
    void get_EncodingModeX(XString& out);
    bool put_EncodingModeX(XString& name);
    // "ecb" or "cbc".
    void get_CipherModeX(XString& out);
    bool put_CipherModeX(XString& name);
    // Always "bzip2".
    void get_CompressionAlgorithmX(XString& out);
    bool put_CompressionAlgorithmX(XString& name);
    // Stored as given; each cipher rounds it.
    int get_KeyLength();
    void put_KeyLength(int bits);
    int get_PaddingScheme();
    void put_PaddingScheme(int scheme);
    // The charset in which text becomes bytes; "ansi" and names of no charset mean the ANSI code
    // page.
    void get_CharsetX(XString& out);
    void put_CharsetX(XString& name);
    void get_SecretKey(DataBuffer& out);
    void put_SecretKey(const DataBuffer& key);
    // False (out empty) when no IV is set. Setting takes the first 16 of 16 or more bytes and
    // ignores fewer.
    bool get_IV(DataBuffer& out);
    void put_IV(const DataBuffer& iv);
    bool get_UseStandardSearchCertStores();
    // While set, certificate searches use the standard stores; while clear, the added ones.
    void put_UseStandardSearchCertStores(bool use);
    void get_LastAlgorithmX(XString& out);
    void get_LastCertSubjectX(XString& out);
    void get_EncryptCertSubjectX(XString& out);
    // Stores the text and replaces the encrypt (signing) certificate by the one a search for it
    // finds (none when it finds none or the text is empty).
    void put_EncryptCertSubjectX(XString& subject);
    void get_SigningCertSubjectX(XString& out);
    void put_SigningCertSubjectX(XString& subject);
    void get_VersionX(XString& out);

    void SetAlgorithmRijndael();
    void SetAlgorithmBlowfish();
    void SetAlgorithmTwofish();
    void SetAlgorithmRSA();
    void SetModeECB();
    void SetModeCBC();

    // ---- Keys and IVs
    // SecretKey = the 32 bytes derived from the password's ANSI form.
    void SetSecretKeyViaPassPhraseX(XString& password);
    // out = the bytes derived from the password in Charset, cut to KeyLength / 8; SecretKey is
    // not changed.
    bool GenerateSecretKeyX(XString& password, DataBuffer& out);
    // 16 IV bytes from the kernel's generator.
    void GenerateRandomIV();

    // ---- Encryption (Crypt)
    bool Encrypt(const DataBuffer& in, DataBuffer& out);
    bool Decrypt(const DataBuffer& in, DataBuffer& out);
    bool EncryptStrX(XString& text, DataBuffer& out);
    // The decrypted bytes as text through UTF-8.
    bool DecryptStrX(const DataBuffer& in, XString& out);
    // ---- Encryption (Crypt2)
    bool EncryptBytes(const DataBuffer& in, DataBuffer& out);
    bool EncryptStringX(XString& text, DataBuffer& out);
    bool EncryptBytesENCX(const DataBuffer& in, XString& out);
    bool EncryptStringENCX(XString& text, XString& out);
    bool DecryptBytes(const DataBuffer& in, DataBuffer& out);
    // The decrypted bytes as text through UTF-16.
    bool DecryptStringX(const DataBuffer& in, XString& out);
    bool DecryptBytesENCX(XString& encoded, DataBuffer& out);
    bool DecryptStringENCX(XString& encoded, XString& out);
    // The output file holds exactly what one encryption of the whole input gives; symmetric
    // ciphers run over pieces of kFilePiece bytes, pki encrypts the file as one message. The
    // output is written beside its name and takes it only when it is whole, so a failure leaves
    // what the name held; a device or a FIFO is written in place and never truncated or removed.
    bool VnEncryptFileX(XString& inPath, XString& outPath);
    bool VnDecryptFileX(XString& inPath, XString& outPath);

    // ---- Compress, then encrypt (Crypt; defined in zip/ClsCrypt_zip.cpp)
    // out = the encryption (as Encrypt) of the raw deflate data (RFC 1951, no zlib or gzip
    // framing) that a one-entry in-memory Zip holds for the bytes (zip/SingleEntryZip.h).
    bool ZipAndEncrypt(const DataBuffer& in, DataBuffer& out);
    // The same for the text's bytes in Charset.
    bool ZipAndEncryptStrX(XString& text, DataBuffer& out);
    // The reverse: decrypt (as Decrypt), then inflate. Data that does not inflate fails, which
    // also catches the wrong key that the padding check lets through (about once in 256).
    bool DecryptAndUnzip(const DataBuffer& in, DataBuffer& out);
    // The same, the bytes read as text in Charset (up to a first NUL).
    bool DecryptAndUnzipStrX(const DataBuffer& in, XString& out);

    // ---- bzip2 container (Crypt2). Inflating fails on a wrong magic or a broken stream.
    bool CompressBytes(const DataBuffer& in, DataBuffer& out);
    bool CompressStringX(XString& text, DataBuffer& out);
    bool CompressBytesENCX(const DataBuffer& in, XString& out);
    bool CompressStringENCX(XString& text, XString& out);
    bool InflateBytes(const DataBuffer& in, DataBuffer& out);
    bool InflateStringX(const DataBuffer& in, XString& out);
    bool InflateBytesENCX(XString& encoded, DataBuffer& out);
    bool InflateStringENCX(XString& encoded, XString& out);

    // ---- Digests: by HashAlgorithm (Crypt2), fixed (Crypt)
    bool HashBytes(const DataBuffer& in, DataBuffer& out);
    bool HashStringX(XString& text, DataBuffer& out);
    bool HashBytesENCX(const DataBuffer& in, XString& out);
    bool HashStringENCX(XString& text, XString& out);
    bool HashSHA1(const DataBuffer& in, DataBuffer& out);
    bool HashSHA1StrX(XString& text, DataBuffer& out);
    bool DigestMD5(const DataBuffer& in, DataBuffer& out);
    bool DigestMD5StrX(XString& text, DataBuffer& out);
    bool DigestMD2(const DataBuffer& in, DataBuffer& out);
    bool DigestMD2StrX(XString& text, DataBuffer& out);

    // ---- Fixed encodings (Crypt)
    void EncodeBase64X(const DataBuffer& in, XString& out);
    void EncodeBase64StrX(XString& text, XString& out);
    // Lenient: stops at '=' or NUL, passes over white space and other bytes.
    void DecodeBase64X(XString& encoded, DataBuffer& out);
    void EncodeQuotedPrintableX(const DataBuffer& in, XString& out);
    void EncodeQuotedPrintableStrX(XString& text, XString& out);
    void DecodeQuotedPrintableX(XString& encoded, DataBuffer& out);
    // Upper-case hex pairs, and back (either case); no object needed.
    static void EncodeHexX(const DataBuffer& in, XString& out);
    static void DecodeHexX(XString& hex, DataBuffer& out);

    // ---- Detached signatures
    bool CreateSignature(const DataBuffer& in, DataBuffer& out);
    bool CreateSignatureStrX(XString& text, DataBuffer& out);
    bool SignBytes(const DataBuffer& in, DataBuffer& out);
    bool SignStringX(XString& text, DataBuffer& out);
    bool SignBytesENCX(const DataBuffer& in, XString& out);
    bool SignStringENCX(XString& text, XString& out);
    bool VerifySignature(const DataBuffer& data, const DataBuffer& signature);
    bool VerifySignatureStrX(XString& text, const DataBuffer& signature);
    bool VerifyBytes(const DataBuffer& data, const DataBuffer& signature);
    bool VerifyStringX(XString& text, const DataBuffer& signature);
    bool VerifyBytesENCX(const DataBuffer& data, XString& encodedSignature);
    bool VerifyStringENCX(XString& text, XString& encodedSignature);

    // ---- Certificates and stores
    // Each keeps a copy of the certificate the Cert holds (none when it holds none).
    bool SetEncryptCertificate(ClsCert& cert);
    bool SetEncryptCert(ClsCert& cert) { return SetEncryptCertificate(cert); }
    bool SetSigningCertificate(ClsCert& cert);
    bool SetSigningCert(ClsCert& cert) { return SetSigningCertificate(cert); }
    // Pins the signer of the signatures to be verified (see the header comment).
    bool SetVerifyCert(ClsCert& cert);
    // A new Cert (the caller owns it) holding a copy of the last certificate, or null.
    ClsCert* LastCert();
    ClsCert* GetLastCert() { return LastCert(); }
    // Adds a copy of the store to the stores searched while UseStandardSearchCertStores is clear.
    bool AddSearchCertStore(ClsCertStore* store);
    // Takes over the Csp object's provider, key container and algorithms for the PKCS#7 work.
    bool SetCSP(ClsCSP* csp);

    // ---- Files as bytes (Crypt2)
    bool ReadFileX(XString& path, DataBuffer& out);
    bool WriteFileX(XString& path, const DataBuffer& data);

private:
    // ---- ClsCrypt.cpp
    bool refuseName(const char* method, const char* what, XString& name);
    // Text to bytes in Charset (no terminating NUL).
    void textToBytes(XString& text, DataBuffer& out);
    // Bytes (in Charset) to text through UTF-16, and through UTF-8 up to the first NUL.
    void bytesToUtf16Text(const DataBuffer& bytes, XString& out);
    void bytesToString(const DataBuffer& bytes, XString& out);
    // By EncodingMode; false (logged) for html.
    bool encodeByEncodingMode(const DataBuffer& in, XString& out);
    // Also false, with "The text is not valid Base64.", for text that is not strict Base64: an
    // empty decoding taken for the data would make every ENC member that decodes succeed on
    // garbage with an empty result.
    bool decodeByEncodingMode(XString& in, DataBuffer& out);

    // Members that take an input and an output buffer also accept one buffer as both: the work
    // then reads a copy of the input, since it empties the output before it reads the input.
    template <class Work>
    static bool withSeparateInput(const DataBuffer& in, DataBuffer& out, Work&& work)
    {
        if (&in != &out) return work(in);
        DataBuffer copy;
        if (!copy.copyFrom(in)) return false;
        return work(static_cast<const DataBuffer&>(copy));
    }

    // ---- ClsCrypt_cipher.cpp
    // out (never in itself) is replaced by the result; false (logged, out empty) on failure.
    bool encryptData(const DataBuffer& in, DataBuffer& out);
    bool decryptData(const DataBuffer& in, DataBuffer& out);
    bool encryptMember(const DataBuffer& in, DataBuffer& out, bool logSizes);
    bool decryptMember(const DataBuffer& in, DataBuffer& out, bool logSizes);
    // A cipher configured from the settings (key length, key, mode, IV, padding), after the key
    // and padding checks; null (logged) when they refuse. size is the input's length when
    // encrypting (for the whole-block rule), ignored when decrypting.
    std::unique_ptr<SymmetricAlgorithm2> makeCipher(bool decrypting, u64 size);
    // The key and padding checks of makeCipher alone; false (logged) when they refuse.
    bool cipherSettingsAllowed(bool decrypting, u64 size);
    // The IV (16 zero bytes when none is set) and the padding scheme.
    void configureAes(Rijndael2& aes);
    // Key length, key and mode, and the log lines of the quiet defaults.
    void applyKeyAndMode(SymmetricAlgorithm2& cipher);
    // The cipher of one buffer call: for AES the kept m_aes configured afresh, for the others a
    // new object held in fresh. Null (logged) when the settings are refused.
    SymmetricAlgorithm2* bufferCipher(bool decrypting, u64 size,
                                      std::unique_ptr<SymmetricAlgorithm2>& fresh);
    const char* cipherName() const;
    bool pkiEncrypt(const DataBuffer& in, DataBuffer& out);
    bool pkiDecrypt(const DataBuffer& in, DataBuffer& out);
    bool transformFile(bool decrypting, XString& inPath, XString& outPath);
    // Logs the two settings stored data relies on that a caller may not have meant.
    void logQuietDefaults();
    bool transformFilePieces(bool decrypting, int in, int out, u64 size);
    bool transformFileWhole(bool decrypting, int in, int out, u64 size);

    // ---- zip/ClsCrypt_zip.cpp
    bool zipAndEncrypt(const DataBuffer& in, DataBuffer& out);
    bool decryptAndUnzip(const DataBuffer& in, DataBuffer& out);

    // ---- ClsCrypt_sign.cpp
    bool hashBytes(const DataBuffer& in, DataBuffer& out);
    bool createSignature(const DataBuffer& in, DataBuffer& out);
    bool verifySignature(const DataBuffer& data, const DataBuffer& signature);
    void applyCsp(VN_Crypt& crypt);
    // The stores the certificate searches use (the standard ones opened on first need).
    std::vector<CertificateStore*> searchStores();
    std::unique_ptr<Certificate> findCertBySubject(const char* text);
    void logSearchFailure(const char* text);
    bool setCertFrom(std::unique_ptr<ClsCert>& slot, ClsCert& cert);
    void setLastCert(std::unique_ptr<Certificate> cert);
    void noteCertificateUsed(const Certificate& cert);

    CryptoSettings m_cspSettings;
    OwnedPtrArray<CertificateStore> m_standardStores;
    bool m_standardStoresOpened = false;
    OwnedPtrArray<CertificateStore> m_addedStores;
    bool m_useStandardStores = true;
    int m_keyLength = 128;
    int m_cryptAlgorithm = kRijndael;
    int m_hashAlgorithm = kSha1;
    int m_encodingMode = kBase64;
    // 0 CBC, 1 ECB.
    int m_cipherMode = 0;
    Charset m_charset;
    std::unique_ptr<ClsCert> m_encryptCert;
    std::unique_ptr<ClsCert> m_signingCert;
    std::unique_ptr<ClsCert> m_verifyCert;
    std::unique_ptr<ClsCert> m_lastCert;
    bool m_hasIv = false;
    DataBuffer m_iv;
    int m_paddingScheme = 0;
    DataBuffer m_secretKey;
    StringBuffer m_lastAlgorithm;
    StringBuffer m_lastCertSubject;
    StringBuffer m_encryptCertSubject;
    StringBuffer m_signingCertSubject;
    // The AES cipher of the buffer members, kept for its key schedules (see bufferCipher).
    std::unique_ptr<Rijndael2> m_aes;
};

} // namespace varnock
