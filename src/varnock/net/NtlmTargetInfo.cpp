#include <varnock/net/NtlmTargetInfo.h>

#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/net/NtlmWire.h>

namespace varnock {

namespace {

bool refuse(LogBase* log, const char* text)
{
    if (log) log->logError(text);
    return false;
}

bool appendPair(DataBuffer& out, u16 id, const u8* value, u16 length)
{
    u8 header[ntlm::AV_HEADER_SIZE];
    writeLe16(header, id);
    writeLe16(header + 2, length);
    return out.append(header, sizeof header) && out.append(value, length);
}

} // namespace

NtlmTargetInfo::~NtlmTargetInfo() = default;

bool NtlmTargetInfo::parse(const u8* data, u32 n, LogBase* log)
{
    m_pairs.clear();
    m_bytes.clear();
    if (n == 0) return true;
    if (n > MAX_SIZE) return refuse(log, "NTLM target information is longer than 8192 bytes");
    u32 pos = 0;
    std::vector<Pair> pairs;
    for (;;) {
        if (n - pos < ntlm::AV_HEADER_SIZE)
            return refuse(log, "NTLM target information ends inside an AV pair header");
        const u16 id = readLe16(data + pos);
        const u16 length = readLe16(data + pos + 2);
        pos += ntlm::AV_HEADER_SIZE;
        if (length > n - pos) return refuse(log, "NTLM AV pair runs past the target information");
        if (id == ntlm::AV_EOL) {
            if (length != 0) return refuse(log, "NTLM MsvAvEOL carries a value");
            break;
        }
        if (pairs.size() == MAX_PAIRS)
            return refuse(log, "NTLM target information holds more than 64 AV pairs");
        if ((id == ntlm::AV_TIMESTAMP && length != 8) || (id == ntlm::AV_FLAGS && length != 4))
            return refuse(log, "NTLM AV pair has the wrong size for its kind");
        pairs.push_back(Pair{id, pos, length});
        pos += length;
        if (pos == n) return refuse(log, "NTLM target information has no MsvAvEOL");
    }
    if (!m_bytes.setData(data, pos)) return refuse(log, "Out of memory.");
    m_pairs.swap(pairs);
    return true;
}

const NtlmTargetInfo::Pair* NtlmTargetInfo::find(u16 id) const
{
    for (const Pair& p : m_pairs)
        if (p.id == id) return &p;
    return nullptr;
}

bool NtlmTargetInfo::timestamp(u64& out) const
{
    const Pair* p = find(ntlm::AV_TIMESTAMP);
    if (!p) return false;
    out = readLe64(m_bytes.getData2() + p->offset);
    return true;
}

bool NtlmTargetInfo::buildClientList(bool withMic, DataBuffer& out) const
{
    out.clear();
    bool flagsWritten = false;
    for (const Pair& p : m_pairs) {
        const u8* value = m_bytes.getData2() + p.offset;
        if (p.id == ntlm::AV_FLAGS && withMic && !flagsWritten) {
            u8 flags[4];
            writeLe32(flags, readLe32(value) | ntlm::AV_FLAG_MIC_PRESENT);
            if (!appendPair(out, p.id, flags, sizeof flags)) return false;
            flagsWritten = true;
            continue;
        }
        if (!appendPair(out, p.id, value, p.length)) return false;
    }
    if (withMic && !flagsWritten) {
        u8 flags[4];
        writeLe32(flags, ntlm::AV_FLAG_MIC_PRESENT);
        if (!appendPair(out, ntlm::AV_FLAGS, flags, sizeof flags)) return false;
    }
    return appendPair(out, ntlm::AV_EOL, nullptr, 0);
}

} // namespace varnock
