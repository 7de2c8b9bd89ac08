/*
 * Enciphers and deciphers whole buffers, stream chunks and block buffers by wrapping the virtual
 * engine hooks in shared handling of keys, chaining and padding. A cipher call stops first on a
 * block size of 0, then sets up the key schedule, or for a following chunk checks the recorded
 * one, and picks a chaining value. Buffers and chunks then pass through encipherInto or
 * decipherInto, which reserve the output and leave the block work to encipherRun or decipherRun;
 * block buffers go straight to runBlocks. The schedule flags link a first chunk to those after it,
 * so calls on one object depend on their order.
 */
#include <varnock/crypto/SymmetricAlgorithm2.h>

#include <varnock/crypto/CipherBlockBuffer.h>
#include <varnock/crypto/CipherDefaults.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/Charset.h>
#include <varnock/text/ContentCoding.h>

#include <cstring>
#include <limits>

namespace varnock {

namespace {

// Room the buffer operations leave after the data, as callers of the format expect.
constexpr u32 OUTPUT_SLACK = 32;
// Key material beyond this is never read by any cipher.
constexpr u32 MAX_KEY_BYTES = 64;
// The largest scheme-0 padding: the data is always padded to a multiple of 16.
constexpr u32 MAX_PAD = 16;

// Whether a DataBuffer padding scheme adds bytes (the others add nothing and remove nothing).
bool schemePads(int scheme)
{
    return scheme >= 0 && scheme <= 2;
}

// size + OUTPUT_SLACK, or false when it would not fit a DataBuffer.
bool outputCapacity(size_t size, u32* capacity)
{
    // Subtracting from the maximum keeps the test itself from wrapping: 4294967263 is the largest
    // size accepted and gives a capacity of 4294967295.
    if (size > std::numeric_limits<u32>::max() - OUTPUT_SLACK) return false;
    *capacity = u32(size + OUTPUT_SLACK);
    return true;
}

} // namespace

SymmetricAlgorithm2::SymmetricAlgorithm2()
{
    // The named string keeps the bytes alive while deriveKeyFromPassword reads them through a bare
    // pointer.
    const std::string password = CipherDefaults::defaultCipherPassword();
    deriveKeyFromPassword(reinterpret_cast<const u8*>(password.data()), u32(password.size()));
}

SymmetricAlgorithm2::~SymmetricAlgorithm2() = default;

bool SymmetricAlgorithm2::setModeEcb()
{
    return false;
}

bool SymmetricAlgorithm2::setModeCbc()
{
    return false;
}

bool SymmetricAlgorithm2::setModeOther1()
{
    return false;
}

bool SymmetricAlgorithm2::setModeOther2()
{
    return false;
}

void SymmetricAlgorithm2::setKeyLength(int) {}

void SymmetricAlgorithm2::writeHeader(CryptHeader&) {}

void SymmetricAlgorithm2::readHeader(const CryptHeader&) {}

u32 SymmetricAlgorithm2::cipherBlockSize() const
{
    // Every cipher operation tests for this 0 before it goes further, because encipherRun,
    // decipherRun and blockOperation divide by the block size.
    return 0;
}

bool SymmetricAlgorithm2::prepareSchedule(bool)
{
    return false;
}

void SymmetricAlgorithm2::runBlocks(bool, const u8*, u8*, size_t, u8*) {}

u8* SymmetricAlgorithm2::cipherIv()
{
    // Null makes both chain helpers return null, so a cipher that keeps this default runs
    // unchained whatever cbcSelected says.
    return nullptr;
}

bool SymmetricAlgorithm2::cbcSelected() const
{
    return false;
}

int SymmetricAlgorithm2::paddingSchemeInUse() const
{
    return 0;
}

// ---- Key and password

void SymmetricAlgorithm2::setKey(const DataBuffer& key)
{
    // Clearing m_key would empty the source if both were the same object, so that case leaves key
    // and password as they are. A new key does not touch the schedule flags: a following chunk
    // call is still accepted without a new set-up.
    if (&key == &m_key) return;
    m_password.clear();
    m_key.clear();
    m_key.append(key.getData2(), key.getSize());
}

void SymmetricAlgorithm2::getKey(DataBuffer& out) const
{
    if (&out == &m_key) return;
    out.clear();
    out.append(m_key.getData2(), m_key.getSize());
}

void SymmetricAlgorithm2::setPassword(const char* password, int)
{
    if (!password) return;
    // The bytes are taken as they stand, with no character conversion. An empty string is not
    // null: it replaces the old key with the 32 bytes derived from no input.
    deriveKeyFromPassword(reinterpret_cast<const u8*>(password), u32(std::strlen(password)));
}

void SymmetricAlgorithm2::setPasswordBytes(const DataBuffer& password, int)
{
    // Copied first: the argument may be this object's own password buffer.
    DataBuffer copy(password);
    deriveKeyFromPassword(copy.getData2(), copy.getSize());
}

void SymmetricAlgorithm2::setPasswordInCodePage(const XString& password, int codePage)
{
    Charset charset;
    charset.setByCodePage(codePage);
    if (charset.getCodePage() == 0) charset.setByCodePage(ansiCodePage());
    XString text(password);
    DataBuffer bytes;
    // The key depends on the converted bytes, so both ends must name the same code page: an e with
    // an acute accent is the one byte E9 in code page 1252 but the two bytes C3 A9 in UTF-8.
    text.getConverted(charset, bytes);
    deriveKeyFromPassword(bytes.getData2(), bytes.getSize());
}

void SymmetricAlgorithm2::deriveKeyFromPassword(const u8* password, u32 n)
{
    // The Base64 text and the copy are made before the old password is dropped, since the bytes
    // may live in it.
    StringBuffer base64;
    ContentCoding coder;
    // A line break inside the text of a long password would change the second digest, and with it
    // half of the key.
    coder.encodeBase64NoCrLf(password, n, base64);
    DataBuffer bytes;
    bytes.append(password, n);

    // Two MD5 digests of 16 bytes fill the array exactly: bytes 0 to 15 from the password, 16 to
    // 31 from its Base64 text.
    u8 key[DERIVED_KEY_SIZE];
    HmacMD5::md5(bytes.getData2(), bytes.getSize(), key);
    HmacMD5::md5(reinterpret_cast<const u8*>(base64.getString()), base64.getSize(), key + 16);

    m_key.clear();
    m_password.clear();
    m_password.append(bytes.getData2(), bytes.getSize());
    m_key.append(key, DERIVED_KEY_SIZE);
}

void SymmetricAlgorithm2::keyBytes(u8* out, u32 n) const
{
    // A request above 64 fills just the first 64 bytes of out; the bytes after them keep what they
    // held.
    if (n > MAX_KEY_BYTES) n = MAX_KEY_BYTES;
    std::memset(out, 0, n);
    // A 5-byte key asked for as 16 bytes gives those 5 and 11 zeros; a 40-byte key asked for as 32
    // gives its first 32.
    const u32 have = m_key.getSize() < n ? m_key.getSize() : n;
    if (have) std::memcpy(out, m_key.getData2(), have);
}

// ---- The engine runs

void SymmetricAlgorithm2::noteSchedule(bool ready, bool decrypting)
{
    m_scheduleReady = ready;
    m_scheduleDecrypting = decrypting;
}

bool SymmetricAlgorithm2::setUp(bool decrypting)
{
    // The record is dropped before the engine is asked, so a refused set-up cannot leave an
    // earlier schedule marked as usable.
    noteSchedule(false, decrypting);
    if (!prepareSchedule(decrypting)) return false;
    noteSchedule(true, decrypting);
    return true;
}

bool SymmetricAlgorithm2::scheduleReadyFor(bool decrypting) const
{
    return m_scheduleReady && m_scheduleDecrypting == decrypting;
}

// With 20 bytes and a block of 16, one whole block is run, the other 4 bytes are zero-extended and
// the result is 32; with a block of 8 it is two whole blocks, one extended block and 24.
size_t SymmetricAlgorithm2::encipherRun(const u8* in, size_t n, u8* out, u8* chain)
{
    const u32 block = cipherBlockSize();
    const size_t whole = n / block;
    if (whole) runBlocks(false, in, out, whole, chain);
    const size_t rest = n % block;
    if (rest == 0) return whole * block;
    // The local copy keeps the engine from reading past the end of in, and 16 bytes are enough for
    // either block size.
    u8 last[MAX_BLOCK_SIZE] = {};
    std::memcpy(last, in + whole * block, rest);
    // The first run left its last ciphertext block in chain, so this block continues the same CBC
    // sequence.
    runBlocks(false, last, out + whole * block, 1, chain);
    return (whole + 1) * block;
}

size_t SymmetricAlgorithm2::decipherRun(const u8* in, size_t n, u8* out, u8* chain)
{
    // For 40 bytes and a block of 16 this gives 2, so 32 bytes are written and the last 8 are not
    // read.
    const size_t whole = n / cipherBlockSize();
    if (whole) runBlocks(true, in, out, whole, chain);
    return whole * cipherBlockSize();
}

bool SymmetricAlgorithm2::encipherInto(const DataBuffer& in, bool pad, u8* chain, DataBuffer& out)
{
    // Clearing out would destroy the input when both are one object, so the work goes into a
    // separate buffer. That buffer is handed over on failure too, so a failed call does not leave
    // the input in out.
    if (&in == &out) {
        DataBuffer result;
        const bool ok = encipherInto(in, pad, chain, result);
        out.takeBuffer(result);
        return ok;
    }
    out.clear();
    // The padding goes onto a copy of the last partial 16 bytes, never onto in: in is read once,
    // where it lies, and its whole blocks go straight into out. Padding always makes a multiple of
    // 16, so the front is whole blocks of either block size and the chain runs on into the tail.
    const u32 size = in.getSize();
    // With 37 bytes to pad, front is 32 and the tail takes the other 5 plus 11 bytes of padding;
    // with 32, the tail is a whole block of padding. Without pad, front is the full size and the
    // tail stays empty.
    const u32 front = pad ? size - size % MAX_PAD : size;
    DataBuffer tail(2 * MAX_PAD);
    if (pad && (!tail.append(in.getData2() + front, size - front) ||
                !tail.appendPadding(paddingSchemeInUse())))
        return false;
    const u32 block = cipherBlockSize();
    // Rounding up matters when no padding is added: 20 bytes need 24 with 8-byte blocks and 32
    // with 16-byte ones. The sum is made in size_t because, where that is 64 bits wide, it cannot
    // wrap near the u32 limit.
    const size_t rounded = (size_t(front) + tail.getSize() + block - 1) / block * block;
    u32 capacity = 0;
    // The room must be there before the runs, which write through the raw pointer and check no
    // bounds. out was cleared above, so a failure here returns it empty.
    if (!outputCapacity(rounded, &capacity) || !out.ensureCapacity(capacity)) return false;
    size_t written = encipherRun(in.getData2(), front, out.getData2(), chain);
    if (tail.getSize() != 0)
        written += encipherRun(tail.getData2(), tail.getSize(), out.getData2() + written, chain);
    // The size is set last, from the count really written, since the runs do not update it
    // themselves.
    out.setSize(u32(written));
    return true;
}

bool SymmetricAlgorithm2::decipherInto(const DataBuffer& in, bool removePad, u8* chain,
                                       DataBuffer& out)
{
    if (&in == &out) {
        DataBuffer result;
        const bool ok = decipherInto(in, removePad, chain, result);
        out.takeBuffer(result);
        return ok;
    }
    out.clear();
    u32 capacity = 0;
    if (!outputCapacity(in.getSize(), &capacity) || !out.ensureCapacity(capacity)) return false;
    out.setSize(u32(decipherRun(in.getData2(), in.getSize(), out.getData2(), chain)));
    // The ciphertext length is passed because out already holds whole blocks only: a 40-byte input
    // cut to 32 would no longer show its partial block.
    return !removePad || removeSchemePadding(out, in.getSize());
}

// ---- Padding

bool SymmetricAlgorithm2::removeCheckedPadding(DataBuffer& data)
{
    const u32 size = data.getSize();
    if (size == 0) return false;
    const u8* p = data.getData2();
    const u32 n = p[size - 1];
    // Every byte of the last block is looked at whatever n says, and each rule adds to one
    // accumulator, so the work does not show where the padding breaks.
    u32 bad = u32(n == 0) | u32(n > MAX_PAD) | u32(n > size);
    // Data shorter than 16 bytes is examined whole, which keeps the index from running below the
    // start.
    const u32 window = size < MAX_PAD ? size : MAX_PAD;
    for (u32 i = 0; i < window; ++i) {
        // The mask is all ones for the last n positions and 0 before them. With an end of 07 03
        // 03, n is 3 and the third byte from the end gives 07 ^ 03 = 04, so bad becomes nonzero
        // and the data is kept.
        const u32 inPadding = 0u - u32(i < n);
        bad |= inPadding & (p[size - 1 - i] ^ n);
    }
    if (bad != 0) return false;
    data.shorten(n);
    return true;
}

bool SymmetricAlgorithm2::removeSchemePadding(DataBuffer& out, size_t inSize)
{
    const int scheme = paddingSchemeInUse();
    // The other schemes are removed without a check and count as success, so only scheme 0 can set
    // m_paddingRefused.
    if (scheme != 0) {
        out.removePadding(scheme);
        return true;
    }
    // The length is tested first: a ciphertext with a partial last block is refused even if the
    // blocks before it end in valid padding.
    if (inSize % cipherBlockSize() == 0 && removeCheckedPadding(out)) return true;
    out.clear();
    m_paddingRefused = true;
    return false;
}

// ---- Whole buffers

u8* SymmetricAlgorithm2::chainFromIv(u8 chain[16])
{
    u8* iv = cipherIv();
    if (!iv || !cbcSelected()) return nullptr;
    // The engine updates the chaining value in place, so it is given a copy; working on the IV
    // itself would make the next buffer call start from a different value.
    std::memcpy(chain, iv, MAX_BLOCK_SIZE);
    return chain;
}

SymmetricAlgorithm2::WholeStart SymmetricAlgorithm2::startWhole(bool decrypting, u32 inSize,
                                                                DataBuffer& out)
{
    // Cleared before any return, so a refusal from an earlier call is not reported for this one.
    m_paddingRefused = false;
    if (cipherBlockSize() == 0) return WholeStart::Failed;
    // Enciphering nothing still writes the padding block of a scheme that pads.
    if (inSize == 0 && (decrypting || !schemePads(paddingSchemeInUse())))
        return WholeStart::NothingToDo;
    // Each whole-buffer call replaces the recorded schedule. A decryptAll in the middle of an
    // encrypting chunk run makes the next encryptNextChunk return an empty buffer.
    if (setUp(decrypting)) return WholeStart::Ready;
    out.clear();
    return WholeStart::Failed;
}

bool SymmetricAlgorithm2::encryptAll(const DataBuffer& in, DataBuffer& out)
{
    const WholeStart start = startWhole(false, in.getSize(), out);
    if (start != WholeStart::Ready) return start == WholeStart::NothingToDo;
    u8 chain[MAX_BLOCK_SIZE];
    return encipherInto(in, true, chainFromIv(chain), out);
}

bool SymmetricAlgorithm2::decryptAll(const DataBuffer& in, DataBuffer& out)
{
    const WholeStart start = startWhole(true, in.getSize(), out);
    if (start != WholeStart::Ready) return start == WholeStart::NothingToDo;
    u8 chain[MAX_BLOCK_SIZE];
    return decipherInto(in, true, chainFromIv(chain), out);
}

bool SymmetricAlgorithm2::decryptAllKeepPadding(const DataBuffer& in, DataBuffer& out)
{
    const WholeStart start = startWhole(true, in.getSize(), out);
    if (start != WholeStart::Ready) return start == WholeStart::NothingToDo;
    u8 chain[MAX_BLOCK_SIZE];
    return decipherInto(in, false, chainFromIv(chain), out);
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::encryptBuffer(const DataBuffer& in)
{
    if (cipherBlockSize() == 0) return nullptr;
    auto out = std::make_unique<DataBuffer>();
    // The result is dropped, so an empty buffer can mean a failure or an empty input under a
    // scheme that adds nothing.
    encryptAll(in, *out);
    return out;
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::decryptBuffer(const DataBuffer& in)
{
    if (cipherBlockSize() == 0) return nullptr;
    auto out = std::make_unique<DataBuffer>();
    // An empty buffer is also the right answer for a ciphertext that held nothing but padding;
    // paddingRefused() tells a padding failure from that.
    decryptAll(in, *out);
    return out;
}

// ---- Chunks

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::encryptFirstChunk(const DataBuffer& in)
{
    if (cipherBlockSize() == 0) return nullptr;
    auto out = std::make_unique<DataBuffer>();
    // An empty first chunk returns before the set-up, so it does not prepare the schedule that the
    // following chunks need.
    if (in.getSize() == 0 || !setUp(false)) return out;
    u8 chain[MAX_BLOCK_SIZE];
    // No padding is added, but a partial block would still be zero-extended: a 20-byte chunk gives
    // 32 bytes with 16-byte blocks, and the zeros would end up inside the stream.
    encipherInto(in, false, chainFromIv(chain), *out);
    return out;
}

u8* SymmetricAlgorithm2::chainFromCaller(DataBuffer& chain, u8 scratch[16])
{
    u8* iv = cipherIv();
    if (!iv) return nullptr;
    // A chain of 5 bytes grows to 21, and the 16 used are those 5 followed by 11 zeros.
    if (chain.getSize() < MAX_BLOCK_SIZE) {
        static const u8 zeros[MAX_BLOCK_SIZE] = {};
        chain.append(zeros, MAX_BLOCK_SIZE);
    }
    // The IV is replaced before the mode is looked at, so this happens in ECB as well.
    std::memcpy(iv, chain.getData2(), MAX_BLOCK_SIZE);
    if (!cbcSelected()) return nullptr;
    // The engine advances scratch, not the caller's buffer. Before the next call the caller must
    // replace the front of chain with the new value; appending it would leave the old one in use.
    std::memcpy(scratch, iv, MAX_BLOCK_SIZE);
    return scratch;
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::nextEncryptChunk(const DataBuffer& in,
                                                                  DataBuffer& chain, bool last)
{
    if (cipherBlockSize() == 0) return nullptr;
    auto out = std::make_unique<DataBuffer>();
    // This test comes before chainFromCaller, so a refused call changes neither chain nor the IV.
    if (in.getSize() == 0 || !scheduleReadyFor(false)) return out;
    u8 scratch[MAX_BLOCK_SIZE];
    u8* from = chainFromCaller(chain, scratch);
    encipherInto(in, last, from, *out);
    return out;
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::encryptNextChunk(const DataBuffer& in,
                                                                  DataBuffer& chain)
{
    return nextEncryptChunk(in, chain, false);
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::encryptLastChunk(const DataBuffer& in,
                                                                  DataBuffer& chain)
{
    return nextEncryptChunk(in, chain, true);
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::decryptFirstChunk(const DataBuffer& in,
                                                                   u8 chain[16])
{
    m_paddingRefused = false;
    if (cipherBlockSize() == 0) return nullptr;
    auto out = std::make_unique<DataBuffer>();
    if (in.getSize() == 0 || !setUp(true)) return out;
    // The IV is copied straight into the caller's array, where the engine then leaves the value
    // for the next chunk. In ECB the array is not written.
    decipherInto(in, false, chain ? chainFromIv(chain) : nullptr, *out);
    return out;
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::nextDecryptChunk(const DataBuffer& in,
                                                                  u8 chain[16], bool last)
{
    m_paddingRefused = false;
    if (cipherBlockSize() == 0) return nullptr;
    auto out = std::make_unique<DataBuffer>();
    if (in.getSize() == 0 || !scheduleReadyFor(true)) return out;
    const bool cbc = cipherIv() && cbcSelected() && chain;
    // The padding is checked within this chunk alone, so it must lie wholly in the last one. An
    // empty last chunk has already returned above, without a check.
    decipherInto(in, last, cbc ? chain : nullptr, *out);
    return out;
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::decryptNextChunk(const DataBuffer& in,
                                                                  u8 chain[16])
{
    return nextDecryptChunk(in, chain, false);
}

std::unique_ptr<DataBuffer> SymmetricAlgorithm2::decryptLastChunk(const DataBuffer& in,
                                                                  u8 chain[16])
{
    return nextDecryptChunk(in, chain, true);
}

// ---- Block buffers

bool SymmetricAlgorithm2::blockOperation(bool decrypting, CipherBlockBuffer& in,
                                         CipherBlockBuffer& out, bool allocateOut)
{
    if (cipherBlockSize() == 0) return false;
    if (in.getLength() == 0) {
        if (allocateOut) out.clear();
        return true;
    }
    // Allocating out would replace the input's own storage, so one object cannot serve as both. An
    // empty buffer passed as both has already succeeded above.
    if (&in == &out) return false;
    if (allocateOut) {
        if (!out.allocate(int(in.getCapacity()))) return false;
    } else if (out.getCapacity() < in.getCapacity()) {
        return false;
    }
    if (!setUp(decrypting)) {
        // A length of 0 keeps a reader from taking old or unwritten bytes in out for a result.
        out.setLength(0);
        return false;
    }
    u8 chain[MAX_BLOCK_SIZE];
    // The capacity is a multiple of 16, so whole blocks of either block size.
    runBlocks(decrypting, in.getData(), out.getData(), in.getCapacity() / cipherBlockSize(),
              chainFromIv(chain));
    // The length is carried over, not the number of bytes processed: with a length of 20 and a
    // capacity of 32, all 32 are run and out reports 20. Reversing the operation needs the full
    // 32.
    out.setLength(in.getLength());
    return true;
}

bool SymmetricAlgorithm2::encryptBlock(CipherBlockBuffer& in, CipherBlockBuffer& out)
{
    return blockOperation(false, in, out, true);
}

bool SymmetricAlgorithm2::decryptBlock(CipherBlockBuffer& in, CipherBlockBuffer& out)
{
    return blockOperation(true, in, out, true);
}

bool SymmetricAlgorithm2::encryptBlockInto(CipherBlockBuffer& in, CipherBlockBuffer& out)
{
    // The last argument keeps the caller's storage: out is not allocated, and its capacity is
    // checked instead.
    return blockOperation(false, in, out, false);
}

bool SymmetricAlgorithm2::decryptBlockInto(CipherBlockBuffer& in, CipherBlockBuffer& out)
{
    return blockOperation(true, in, out, false);
}

} // namespace varnock
