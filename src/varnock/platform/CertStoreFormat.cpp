#include <varnock/platform/CertStoreFormat.h>

#include <cstring>
#include <string>

namespace varnock {

namespace {

constexpr char kMagic[8] = {'V', 'N', 'C', 'S', 'T', 'O', 'R', '1'};
constexpr u32 kRecordCertificate = 1;
constexpr u32 kMachineKeysetFlag = 0x20;

// The one checked-read primitive: every read takes bytes only from what is left.
class Reader {
public:
    Reader(const u8* data, size_t size) : m_p(data), m_end(data + size) {}
    size_t left() const { return static_cast<size_t>(m_end - m_p); }
    bool u32le(u32* out)
    {
        if (left() < 4) return false;
        *out = u32(m_p[0]) | u32(m_p[1]) << 8 | u32(m_p[2]) << 16 | u32(m_p[3]) << 24;
        m_p += 4;
        return true;
    }
    bool bytes(size_t n, const u8** out)
    {
        if (left() < n) return false;
        *out = m_p;
        m_p += n;
        return true;
    }
    // A u32 size followed by that many bytes.
    bool sized(const u8** out, size_t* n)
    {
        u32 size = 0;
        if (!u32le(&size) || !bytes(size, out)) return false;
        *n = size;
        return true;
    }
    bool text(std::string* out)
    {
        const u8* p = nullptr;
        size_t n = 0;
        if (!sized(&p, &n)) return false;
        out->assign(reinterpret_cast<const char*>(p), n);
        return true;
    }

private:
    const u8* m_p;
    const u8* m_end;
};

void putU32(std::vector<u8>& out, u32 v)
{
    out.push_back(static_cast<u8>(v));
    out.push_back(static_cast<u8>(v >> 8));
    out.push_back(static_cast<u8>(v >> 16));
    out.push_back(static_cast<u8>(v >> 24));
}

void putSized(std::vector<u8>& out, const void* data, size_t n)
{
    putU32(out, static_cast<u32>(n));
    const u8* p = static_cast<const u8*>(data);
    out.insert(out.end(), p, p + n);
}

bool decodeKeyProvider(const u8* data, size_t size, KeyProviderInfo* out)
{
    Reader r(data, size);
    u32 flags = 0;
    if (!r.text(&out->containerName) || !r.text(&out->providerName) ||
        !r.u32le(&out->providerType) || !r.u32le(&flags) || !r.u32le(&out->keySpec))
        return false;
    out->machineKeyset = (flags & kMachineKeysetFlag) != 0;
    return r.left() == 0 && !out->containerName.empty();
}

std::vector<u8> encodeKeyProvider(const KeyProviderInfo& info)
{
    std::vector<u8> out;
    putSized(out, info.containerName.data(), info.containerName.size());
    putSized(out, info.providerName.data(), info.providerName.size());
    putU32(out, info.providerType);
    putU32(out, info.machineKeyset ? kMachineKeysetFlag : 0);
    putU32(out, info.keySpec);
    return out;
}

} // namespace

CertContext* decodeCertEntry(const u8* data, size_t size)
{
    Reader r(data, size);
    const u8* der = nullptr;
    size_t derSize = 0;
    u32 count = 0;
    if (!r.sized(&der, &derSize) || derSize == 0) return nullptr;
    CertContextRef cert(CertContext::createFromDer(der, derSize));
    if (!cert || cert.get()->encoded().size() != derSize || !r.u32le(&count)) return nullptr;
    std::vector<u32> seen;
    for (u32 i = 0; i < count; ++i) {
        u32 id = 0;
        const u8* value = nullptr;
        size_t n = 0;
        if (!r.u32le(&id) || !r.sized(&value, &n)) return nullptr;
        for (u32 s : seen)
            if (s == id) return nullptr;
        seen.push_back(id);
        if (id == kCertKeyProviderProp) {
            KeyProviderInfo info;
            if (!decodeKeyProvider(value, n, &info)) return nullptr;
            cert.get()->setKeyProviderInfo(&info);
        } else {
            // A zero-length value still needs a non-null pointer to count as attached.
            static const u8 kEmpty = 0;
            cert.get()->setProperty(id, n ? value : &kEmpty, n);
        }
    }
    if (r.left() != 0) return nullptr;
    return cert.detach();
}

void encodeCertEntry(const CertContext& cert, std::vector<u8>* out)
{
    out->clear();
    const std::vector<u8>& der = cert.encoded();
    putSized(*out, der.data(), der.size());
    KeyProviderInfo info;
    const bool hasKey = cert.getKeyProviderInfo(&info);
    std::vector<u32> ids = cert.propertyIds();
    putU32(*out, static_cast<u32>(ids.size() + (hasKey ? 1 : 0)));
    if (hasKey) {
        const std::vector<u8> value = encodeKeyProvider(info);
        putU32(*out, kCertKeyProviderProp);
        putSized(*out, value.data(), value.size());
    }
    for (u32 id : ids) {
        std::vector<u8> value;
        cert.getProperty(id, &value);
        putU32(*out, id);
        putSized(*out, value.data(), value.size());
    }
}

bool decodeCertStore(const u8* data, size_t size, std::vector<CertContextRef>* out)
{
    out->clear();
    if (size == 0) return true;
    if (data == nullptr || size < sizeof kMagic || size > kMaxCertStoreFileSize ||
        std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return false;
    Reader r(data + sizeof kMagic, size - sizeof kMagic);
    u32 count = 0;
    if (!r.u32le(&count)) return false;
    for (u32 i = 0; i < count; ++i) {
        u32 kind = 0;
        const u8* entry = nullptr;
        size_t n = 0;
        CertContextRef cert;
        if (r.u32le(&kind) && kind == kRecordCertificate && r.sized(&entry, &n))
            cert = CertContextRef(decodeCertEntry(entry, n));
        if (!cert) {
            out->clear();
            return false;
        }
        out->push_back(std::move(cert));
    }
    if (r.left() != 0) {
        out->clear();
        return false;
    }
    return true;
}

void encodeCertStore(const std::vector<CertContextRef>& certs, std::vector<u8>* out)
{
    out->assign(kMagic, kMagic + sizeof kMagic);
    u32 count = 0;
    for (const CertContextRef& cert : certs)
        if (cert) ++count;
    putU32(*out, count);
    std::vector<u8> entry;
    for (const CertContextRef& cert : certs) {
        if (!cert) continue;
        encodeCertEntry(*cert.get(), &entry);
        putU32(*out, kRecordCertificate);
        putSized(*out, entry.data(), entry.size());
    }
}

} // namespace varnock
