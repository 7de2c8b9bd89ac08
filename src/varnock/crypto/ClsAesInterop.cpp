#include <varnock/crypto/ClsAesInterop.h>

#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/CipherDefaults.h>
#include <varnock/crypto/CryptHeader.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/crypto/TwoFish.h>
#include <varnock/foundation/ErrorLog.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogEntry2.h>

#include <cstring>
#include <memory>

namespace varnock {

namespace {

constexpr u32 kBlockSize = 16;

void relayErrorTexts(const LogEntry2* node, LogBase& log)
{
    if (node == nullptr) return;
    for (int i = 0; i < node->numChildren(); ++i) {
        const LogEntry2* child = node->getChild(i);
        if (child->getKind() == LogEntry2::kError && child->getText() != nullptr)
            log.logError(child->getText()->getString());
        else if (child->isContext())
            relayErrorTexts(child, log);
    }
}

} // namespace

void ClsAesInterop::relayErrors(LogBase& log) const
{
    relayErrorTexts(getLogger().getErrorLog().getRoot(), log);
}

ClsAesInterop::ClsAesInterop()
{
    u8 key[CipherDefaults::INTEROP_KEY_SIZE];
    CipherDefaults::aesInteropInitialKey(key);
    m_key.append(key, sizeof key);
    static const u8 zeroIv[16] = {};
    m_iv.append(zeroIv, sizeof zeroIv);
}

ClsAesInterop::~ClsAesInterop() = default;

bool ClsAesInterop::setPassword(const char* password)
{
    CallFrame frame(*this, "setPassword");
    return frame.run(false, [&] {
        if (!password || !*password) {
            if (m_passwordAccepted) return true;
            m_emptyPasswordRefused = true;
            m_log.logError("An empty password is not accepted: it would leave the all-zero key "
                           "in force.");
            return false;
        }
        m_password.setString(password);
        Rijndael2 cipher;
        cipher.setPassword(password);
        cipher.getKey(m_key);
        m_passwordAccepted = true;
        m_emptyPasswordRefused = false;
        return true;
    });
}

bool ClsAesInterop::blockedByEmptyPassword()
{
    if (!m_emptyPasswordRefused) return false;
    m_log.logError("No password: an empty password was refused, so there is no key to use.");
    return true;
}

void ClsAesInterop::configure(Rijndael2& cipher) const
{
    cipher.setKeyLength(m_keyLength);
    if (m_ecbMode)
        cipher.setModeEcb();
    else
        cipher.setModeCbc();
    cipher.setPaddingScheme(m_paddingScheme);
    cipher.setKey(m_key);
    cipher.setIv(m_iv.getData2());
}

bool ClsAesInterop::encrypt(DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "encrypt");
    return frame.run(false, [&] {
        if (in.getSize() == 0) return true;
        if (blockedByEmptyPassword()) return false;
        Rijndael2 cipher;
        configure(cipher);
        if (cipher.encryptAll(in, out)) return true;
        m_log.logError("AES encryption failed: the data is too large.");
        return false;
    });
}

bool ClsAesInterop::decrypt(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "decrypt");
    return frame.run(false, [&] {
        if (in.getSize() == 0) return true;
        if (blockedByEmptyPassword()) return false;
        if (CryptHeader::hasTag(in.getData2(), in.getSize())) return decodeTaggedData(in, out);
        Rijndael2 cipher;
        configure(cipher);
        if (cipher.decryptAll(in, out)) return true;
        m_log.logError(cipher.paddingRefused() ? SymmetricAlgorithm2::BAD_PADDING_TEXT
                                               : "AES decryption failed: the data is too large.");
        return false;
    });
}

bool ClsAesInterop::decryptVerified(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "decrypt");
    return frame.run(false, [&] {
        if (in.getSize() == 0) return true;
        if (blockedByEmptyPassword()) return false;
        if (CryptHeader::hasTag(in.getData2(), in.getSize())) return decodeTaggedData(in, out);
        if (in.getSize() % kBlockSize != 0) {
            m_log.logError("The encrypted data is not a whole number of AES blocks: it is damaged "
                           "or was not made by this cipher.");
            return false;
        }
        Rijndael2 cipher;
        configure(cipher);
        DataBuffer plain;
        if (!cipher.decryptAllKeepPadding(in, plain)) {
            m_log.logError("AES decryption failed: the data is too large.");
            return false;
        }
        if (!SymmetricAlgorithm2::removeCheckedPadding(plain)) {
            m_log.logError(SymmetricAlgorithm2::BAD_PADDING_TEXT);
            return false;
        }
        out.takeBuffer(plain);
        return true;
    });
}

bool ClsAesInterop::decodeTagged(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "decodeTagged");
    return frame.run(false, [&] { return !blockedByEmptyPassword() && decodeTaggedData(in, out); });
}

bool ClsAesInterop::decodeTaggedData(const DataBuffer& in, DataBuffer& out)
{
    if (in.getSize() < CryptHeader::SIZE) {
        m_log.logError("Header-tagged data is shorter than its header.");
        return false;
    }
    CryptHeader header;
    header.loadFromBytes(in.getData2());
    header.magic[CryptHeader::TAG_SIZE] = 0;
    const int keyLength = header.keyLengthBits();

    std::unique_ptr<SymmetricAlgorithm2> cipher;
    if (header.algorithm == CryptHeader::ALGORITHM_AES) {
        auto aes = std::make_unique<Rijndael2>();
        aes->setKeyLength(keyLength);
        aes->setModeCbc();
        aes->setPaddingScheme(0);
        cipher = std::move(aes);
    } else if (header.algorithm == CryptHeader::ALGORITHM_BLOWFISH) {
        cipher = std::make_unique<BlowFish>();
        cipher->setKeyLength(keyLength);
    } else if (header.algorithm == CryptHeader::ALGORITHM_TWOFISH) {
        // The record's mode byte plays no part: Twofish data is always CBC.
        cipher = std::make_unique<TwoFish>();
        cipher->setKeyLength(keyLength);
    } else {
        m_log.logError("Header-tagged data names an unknown algorithm.");
        m_log.logDataLong("algorithm", header.algorithm);
        return false;
    }

    const u32 n = in.getSize() - CryptHeader::SIZE;
    if (header.plainLength > n) {
        m_log.logError("Header-tagged data is shorter than the plaintext length it states.");
        return false;
    }
    DataBuffer cipherText;
    cipherText.append(in.getData2() + CryptHeader::SIZE, n);
    cipher->setKey(m_key);
    DataBuffer plain;
    if (!cipher->decryptAllKeepPadding(cipherText, plain)) {
        m_log.logError("Failed to decrypt header-tagged data.");
        return false;
    }
    // Whole blocks came out; the record says how many of those bytes are the plaintext.
    if (plain.getSize() > header.plainLength) plain.shorten(plain.getSize() - header.plainLength);
    out.takeBuffer(plain);
    return true;
}

} // namespace varnock
