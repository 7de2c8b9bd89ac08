/*
 * Decrypts a WinZip AES stream step by step: processStep first hands on what is left in the output
 * block, then fetches a chunk, feeds it to readHeader until salt and verifier are complete, and
 * after that to takeData. The cipher context, the held-back tail and the output block carry the
 * state from step to step, so chunk borders can fall anywhere. checkMac runs once, after the input
 * has ended and the last plaintext is delivered. beginProcessing must come first, since it
 * allocates the output block.
 */
#include <varnock/zip/WinZipAesDecryptProcessor.h>

#include <varnock/foundation/DataSink.h>
#include <varnock/platform/ConstantTime.h>

#include <cstring>
#include <string.h>

namespace varnock {

using namespace winzipaes;

WinZipAesDecryptProcessor::WinZipAesDecryptProcessor(const StringBuffer& password, int strength)
    : m_strength(strength < 1 || strength > 3 ? 1 : strength)
{
    m_password.appendSb(password);
    m_ctx = WinZipAesContext();
}

WinZipAesDecryptProcessor::~WinZipAesDecryptProcessor()
{
    explicit_bzero(&m_ctx, sizeof m_ctx);
    // Wipes the whole capacity, not just the current length, so bytes beyond the end of the string
    // go too.
    const int capacity = m_password.getCapacity();
    if (capacity > 0) explicit_bzero(m_password.pCharAt(0), size_t(capacity));
    if (m_out) explicit_bzero(m_out.get(), kOutputBlockSize);
}

u32 WinZipAesDecryptProcessor::getNumBytesWritten() const
{
    return m_bytesIn;
}

u32 WinZipAesDecryptProcessor::getNumPending() const
{
    // Held-back tail and partial header bytes are not counted; the extra 1 keeps the result above
    // zero while they wait.
    return m_ring.getCount() + chunkBytesOutsideRing() + (m_outPending - m_outDelivered) +
           (m_verified ? 0 : 1);
}

const char* WinZipAesDecryptProcessor::getClassName() const
{
    return "WinZipAesDecryptProcessor";
}

void WinZipAesDecryptProcessor::beginProcessing()
{
    explicit_bzero(&m_ctx, sizeof m_ctx);
    if (!m_out) m_out.reset(new u8[kOutputBlockSize]);
    m_chunk = Chunk();
    m_headerHave = 0;
    m_headerDone = false;
    m_tailHave = 0;
    m_outPending = 0;
    m_outDelivered = 0;
    m_verified = false;
    m_failure = Failure::None;
    m_bytesIn = 0;
    m_bytesOut = 0;
}

int WinZipAesDecryptProcessor::fail(Failure f)
{
    // The failure sticks: processStep returns -1 from here on, until beginProcessing clears it.
    m_failure = f;
    return -1;
}

int WinZipAesDecryptProcessor::readHeader()
{
    const u32 saltBytes = saltSize(m_strength);
    const u32 need = saltBytes + kVerifierSize;
    // The header may arrive in pieces. Strength 3 needs 16 + 2 = 18 bytes; a chunk of 5 leaves
    // m_headerHave at 5, and the next call takes up to 13 more.
    u32 take = need - m_headerHave;
    if (take > m_chunk.left) take = m_chunk.left;
    std::memcpy(m_header + m_headerHave, m_chunk.data, take);
    m_headerHave += take;
    advanceChunk(take);
    if (m_headerHave < need) return 0;

    u8 verifier[kVerifierSize];
    const int rc = fileEncInit(m_strength, reinterpret_cast<const u8*>(m_password.getString()),
                               m_password.getSize(), m_header, verifier, m_ctx);
    if (rc != kInitOk) return fail(Failure::InitFailed);
    // Two bytes let about one wrong password in 65,536 through, so a match here does not replace
    // checkMac.
    if (!constantTimeEquals(verifier, m_header + saltBytes, kVerifierSize))
        return fail(Failure::BadPassword);
    m_headerDone = true;
    return 0;
}

void WinZipAesDecryptProcessor::takeData()
{
    // The stream so far is the held-back tail followed by the chunk; everything but its last
    // kMacSize bytes may be decrypted, at most one output block at a time.
    const u64 total = u64(m_tailHave) + m_chunk.left;
    if (total <= kMacSize) {
        std::memcpy(m_tail + m_tailHave, m_chunk.data, m_chunk.left);
        m_tailHave += m_chunk.left;
        advanceChunk(m_chunk.left);
        return;
    }
    // With 10 bytes in the tail and 4 in the chunk, total is 14 and emit 4: four tail bytes are
    // decrypted, six stay, and the four new ones join them.
    u64 emit = total - kMacSize;
    if (emit > kOutputBlockSize) emit = kOutputBlockSize;
    const u32 fromTail = u32(emit < m_tailHave ? emit : m_tailHave);
    const u32 fromChunk = u32(emit) - fromTail;
    // Tail before chunk, because that is stream order and both calls advance the same keystream
    // and HMAC.
    fileEncDecryptTo(m_tail, m_out.get(), fromTail, m_ctx);
    fileEncDecryptTo(m_chunk.data, m_out.get() + fromTail, fromChunk, m_ctx);
    advanceChunk(fromChunk);
    // What was held back and not emitted moves to the front of the tail.
    std::memmove(m_tail, m_tail + fromTail, m_tailHave - fromTail);
    m_tailHave -= fromTail;
    if (u64(m_tailHave) + m_chunk.left <= kMacSize) {
        std::memcpy(m_tail + m_tailHave, m_chunk.data, m_chunk.left);
        m_tailHave += m_chunk.left;
        advanceChunk(m_chunk.left);
    }
    m_outPending = u32(emit);
    m_outDelivered = 0;
}

int WinZipAesDecryptProcessor::checkMac()
{
    u8 mac[kMacSize];
    // This wipes m_ctx, so nothing can be decrypted or checked afterwards without a new header.
    fileEncEnd(mac, m_ctx);
    if (m_tailHave < kMacSize || !constantTimeEquals(mac, m_tail, kMacSize))
        return fail(Failure::BadMac);
    m_verified = true;
    return 0;
}

int WinZipAesDecryptProcessor::deliver()
{
    const u32 ready = m_outPending - m_outDelivered;
    if (ready == 0) return 0;
    if (m_sink == nullptr) return -1;
    const u32 n = sinkRoom(ready);
    // A full sink is no error: the bytes stay pending and a later step tries again.
    if (n == 0) return 0;
    if (n > 0xFFFFFFFFu - m_bytesOut || !m_sink->writeBytes(m_out.get() + m_outDelivered, n))
        return -1;
    m_bytesOut += n;
    m_outDelivered += n;
    if (m_outDelivered == m_outPending) m_outPending = m_outDelivered = 0;
    return 0;
}

int WinZipAesDecryptProcessor::processStep()
{
    if (m_failure != Failure::None) return -1;
    if (!m_out) return fail(Failure::StreamFailed);
    if (deliver() < 0) return fail(Failure::StreamFailed);
    // takeData writes from the start of m_out, so new input waits until the block is fully
    // delivered.
    if (m_outPending == 0) {
        bool fresh = false;
        if (fetchChunk(&fresh) < 0) return fail(Failure::StreamFailed);
        if (!m_headerDone && m_chunk.left > 0 && readHeader() < 0) return -1;
        if (m_headerDone && m_chunk.left > 0) {
            takeData();
            if (deliver() < 0) return fail(Failure::StreamFailed);
        }
    }
    if (m_outPending == 0 && m_chunk.left == 0 && inputEnded() && !m_verified) {
        // For strength 3, 15 header bytes mean a short salt, 16 or 17 a short verifier.
        if (!m_headerDone)
            return fail(m_headerHave < saltSize(m_strength) ? Failure::ShortSalt
                                                            : Failure::ShortVerifier);
        if (checkMac() < 0) return -1;
        if (m_sink != nullptr) m_sink->setFinished();
    }
    return 0;
}

} // namespace varnock
