#pragma once
// CryptoAlg: one algorithm a provider offers (its identifier, default bit length and name), with
// the tests of its class and the map from algorithm names to ASN.1 object identifiers.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

namespace varnock {

class CryptoAlg : public VarnockObject {
public:
    CryptoAlg(u32 algId, s32 numBits, const char* name);
    ~CryptoAlg() override;

    const char* getName() const { return m_name.getString(); }
    u32 getAlgId() const { return m_algId; }
    s32 getNumBits() const { return m_numBits; }

    // The class bits of the identifier (algId & 0xE000).
    bool isSignature() const { return algClass() == 0x2000; }
    bool isMessageEncrypt() const { return algClass() == 0x4000; }
    bool isDataEncrypt() const { return algClass() == 0x6000; }
    bool isHash() const { return algClass() == 0x8000; }
    bool isKeyExchange() const { return algClass() == 0xA000; }
    bool isEncrypt() const { return isDataEncrypt() || isMessageEncrypt(); }

    // A cipher kept for reading old data only, never a default for new encryption: RC4, single
    // DES and RC2 of fewer than 128 bits.
    bool isLegacyCipher() const;

    // Appends the object identifier of the algorithm by its name (compared without case): the
    // hashes SHA-1, SHA, MD5, MD4, MD2, SHA-256, SHA-384, SHA-512 and the ciphers DES, 3DES, RC2,
    // RC4 and AES (by bit length). False when the name is not in the table, in which case a hash
    // still gets the SHA-1 identifier and a cipher the RC2 one; false with nothing appended for
    // the other classes.
    bool getOid(StringBuffer& out) const;

private:
    u32 algClass() const { return m_algId & 0xE000; }

    u32 m_algId;
    s32 m_numBits;
    StringBuffer m_name;
};

} // namespace varnock
