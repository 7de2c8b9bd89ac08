#pragma once
// ClsAesInterop: the internal AES object (no public class of its own) behind the Xml object's
// content encryption and the block list's saved files. Every use is AES-128 in CBC from a zero
// IV with padding scheme 0, under MD5 of the password (the first 16 of the 32 derived key bytes).
// It also reads header-tagged data (a CryptHeader record followed by ciphertext) made with any of
// the three ciphers.
//
// Before any password is set the key is the setting CipherDefaults::aesInteropInitialKey (all
// zero by default), which existing files depend on. An empty password is refused while that key
// is still in force: it would mean enciphering under the all-zero key, so after such a refusal
// encrypt and decrypt fail until a real password is set. A refusal logs why; nothing else is
// logged.

#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class LogBase;
class Rijndael2;

class ClsAesInterop : public ClsBase {
public:
    ClsAesInterop();
    ~ClsAesInterop() override;

    // Stores the text and derives the key from it. An empty text keeps the key in force; while
    // that is still the initial key it is refused (false, logged). Null counts as empty.
    bool setPassword(const char* password);
    // out receives the ciphertext of in padded to whole blocks; in gets the padding and loses it
    // again. An empty in leaves out as it was (true). False after a refused empty password and
    // when the cipher fails.
    bool encrypt(DataBuffer& in, DataBuffer& out);
    // No data: nothing (true). Data that begins with "varnock" is header-tagged and goes to
    // decodeTagged; anything else is deciphered like encrypt's output, padding removed. Padding
    // that is not valid fails (logged): the check is SymmetricAlgorithm2's.
    bool decrypt(const DataBuffer& in, DataBuffer& out);
    // As decrypt, but refuses data that this key did not encrypt, so that a wrong password is a
    // failure instead of bytes of noise: the ciphertext must be whole blocks and must decipher to
    // an end of valid padding (n bytes of value n, n from 1 to 16); out is left as it was and the
    // log says why otherwise. The padding is the only redundancy there is, so a wrong password
    // still passes about once in 256 tries (when the last deciphered byte reads as 1).
    // Header-tagged data is read as decrypt reads it: its record cuts it and nothing is checked.
    bool decryptVerified(const DataBuffer& in, DataBuffer& out);
    // Reads header-tagged data: the record names the cipher and key length, the ciphertext after
    // it is deciphered under this object's key (padding kept) and cut to the record's plaintext
    // length. Data shorter than a record, an unknown algorithm and a plaintext length beyond the
    // ciphertext leave out unchanged and give false.
    bool decodeTagged(const DataBuffer& in, DataBuffer& out);
    // Logs the error texts of this object's own log into log, in order: its reasons belong to the
    // call that used it.
    void relayErrors(LogBase& log) const;

private:
    // The AES object every use of this object works with.
    void configure(Rijndael2& cipher) const;
    bool decodeTaggedData(const DataBuffer& in, DataBuffer& out);
    // Whether a refused empty password still blocks the use of the initial key.
    bool blockedByEmptyPassword();

    StringBuffer m_password;
    DataBuffer m_key;
    DataBuffer m_iv;
    int m_keyLength = 128;
    int m_paddingScheme = 0;
    int m_ecbMode = 0;
    bool m_passwordAccepted = false;
    bool m_emptyPasswordRefused = false;
};

} // namespace varnock
