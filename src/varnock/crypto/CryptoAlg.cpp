/*
 * Classifies a provider's algorithm and maps it to an object identifier. The class bits of the
 * numeric identifier decide which table applies, then the name is matched; the bit length counts
 * only for RC2 and AES.
 */
#include <varnock/crypto/CryptoAlg.h>

namespace varnock {

namespace {

struct OidEntry {
    const char* name;
    const char* oid;
};

// Names must match in full, so each spelling needs its own row. Plain "sha" has a different
// identifier from "sha1".
constexpr OidEntry kHashOids[] = {
    {"sha1", "1.3.14.3.2.26"},
    {"sha-1", "1.3.14.3.2.26"},
    {"sha", "1.3.14.3.2.18"},
    {"md5", "1.2.840.113549.2.5"},
    {"md4", "1.2.840.113549.2.4"},
    {"md2", "1.2.840.113549.2.2"},
    {"sha256", "2.16.840.1.101.3.4.2.1"},
    {"sha-256", "2.16.840.1.101.3.4.2.1"},
    {"sha384", "2.16.840.1.101.3.4.2.2"},
    {"sha-384", "2.16.840.1.101.3.4.2.2"},
    {"sha512", "2.16.840.1.101.3.4.2.3"},
    {"sha-512", "2.16.840.1.101.3.4.2.3"},
};
constexpr char kDefaultHashOid[] = "1.3.14.3.2.26";

constexpr OidEntry kCipherOids[] = {
    {"des", "1.3.14.3.2.7"},
    {"3des", "1.2.840.113549.3.7"},
    {"rc2", "1.2.840.113549.3.2"},
    {"rc4", "1.2.840.113549.3.4"},
};
constexpr char kDefaultCipherOid[] = "1.2.840.113549.3.2";
constexpr char kAes128Oid[] = "2.16.840.1.101.3.4.1.2";
constexpr char kAes192Oid[] = "2.16.840.1.101.3.4.1.22";
constexpr char kAes256Oid[] = "2.16.840.1.101.3.4.1.42";

// Leaves out untouched when no row matches, so getOid can append its default without ending up
// with two identifiers.
template <size_t N>
bool appendFromTable(const StringBuffer& name, const OidEntry (&table)[N], StringBuffer& out)
{
    for (const OidEntry& e : table) {
        if (name.equalsIgnoreCase(e.name)) {
            out.append(e.oid);
            return true;
        }
    }
    return false;
}

} // namespace

CryptoAlg::CryptoAlg(u32 algId, s32 numBits, const char* name)
    : m_algId(algId), m_numBits(numBits), m_name(name)
{
}

CryptoAlg::~CryptoAlg() {}

bool CryptoAlg::isLegacyCipher() const
{
    if (!isEncrypt()) return false;
    if (m_name.equalsIgnoreCase("rc4") || m_name.equalsIgnoreCase("des")) return true;
    // RC2 depends on the length: 40 bits count as legacy, 128 bits do not.
    return m_name.equalsIgnoreCase("rc2") && m_numBits < 128;
}

bool CryptoAlg::getOid(StringBuffer& out) const
{
    if (isHash()) {
        if (appendFromTable(m_name, kHashOids, out)) return true;
        out.append(kDefaultHashOid);
        return false;
    }
    if (!isEncrypt()) return false;
    // AES is kept out of the table because one name maps to three identifiers. A length other than
    // 128 or 192 gets the 256-bit one.
    if (m_name.equalsIgnoreCase("aes")) {
        out.append(m_numBits == 128 ? kAes128Oid : m_numBits == 192 ? kAes192Oid : kAes256Oid);
        return true;
    }
    if (appendFromTable(m_name, kCipherOids, out)) return true;
    out.append(kDefaultCipherOid);
    return false;
}

} // namespace varnock
