#pragma once
// CrcOutput: an Output that computes the CRC-32 and the count of everything written through it
// and passes the bytes on to another Output, or drops them when there is none (to learn the CRC
// of a stream without keeping it). With a limit, a write that would carry the count past it is
// refused, so a decoder producing more than its entry declares stops at once instead of filling
// the disk.

#include <varnock/foundation/Output.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/platform/Types.h>

namespace varnock {

class CrcOutput : public Output {
public:
    // next may be null (the bytes are dropped); not owned. Without computeCrc only the count is
    // kept.
    explicit CrcOutput(Output* next, bool computeCrc = true);
    ~CrcOutput() override;

    // Refuse writes that would carry the count past limit bytes.
    void setLimit(u64 limit)
    {
        m_limit = limit;
        m_hasLimit = true;
    }

    // Passes itemSize x count bytes on; returns the bytes passed on (0 for a refused or short
    // write, which is counted as a failure).
    u32 write(const void* data, u32 itemSize, u32 count) override;
    // Refused: the CRC covers the bytes in the order they pass.
    bool seekEnd() override;
    bool seekTo(u64 position) override;
    // The next output's position (0 without one).
    u64 tell() override;

    u32 getCrc() const { return m_crc.getRunningCrc(); }
    u64 getCount() const { return m_count; }
    // True once a write was refused by the limit or fell short at the next output.
    bool failed() const { return m_failed; }
    bool limitExceeded() const { return m_limitExceeded; }

private:
    Output* m_next;
    bool m_computeCrc;
    ZipCRC m_crc;
    u64 m_count = 0;
    u64 m_limit = 0;
    bool m_hasLimit = false;
    bool m_failed = false;
    bool m_limitExceeded = false;
};

} // namespace varnock
