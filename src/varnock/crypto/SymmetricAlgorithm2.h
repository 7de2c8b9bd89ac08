#pragma once
// SymmetricAlgorithm2: the common base of the block ciphers (Rijndael2, TwoFish, BlowFish), and on
// its own the password-to-key converter.
//
// Design
// ------
// The base owns the key material and runs every mode of use once for all three ciphers: whole
// buffers (padded), chunks of one long stream, and the plain block buffers. A cipher supplies only
// its block engine through four hooks: its block size, the key schedule for one direction, a run
// over whole blocks (ECB, or CBC with a chaining value updated in place), and its IV and padding
// scheme. The base class itself has no engine (block size 0) and so implements no cipher: its
// buffer operations give null and its block operations false.
//
// A cipher object is given key length, mode and key (or a password) and used for one buffer call
// or one run of chunk calls; an owner that configures it afresh before each call may keep it for
// the next (the Crypt object keeps its AES cipher so that the key schedules stay, Rijndael2.h).
//
// Invariants
// ----------
// - Password to key: MD5(password) followed by MD5(one-line Base64 of the password), 32 bytes.
//   The derivation is unsalted and has no iterations: files written by other copies of the system
//   are keyed this way, so it must stay exactly so. A raw key may have any length; each cipher
//   takes what it needs from its front and reads missing bytes as zero.
// - Padding always brings the data to a multiple of 16 bytes (1 to 16 bytes of it), also for the
//   64-bit Blowfish blocks. A padding scheme that adds nothing may leave a partial last block: it
//   is enciphered as a whole block whose missing bytes are zero, so the ciphertext is always whole
//   blocks and never holds a byte that was not written. Deciphering reads whole blocks only: the
//   bytes of a trailing partial block cannot be ciphertext of these ciphers and are dropped.
// - An empty input is padded like any other under a scheme that pads (0, 1, 2): one whole block
//   of padding, as PKCS#7 has it, so other AES-CBC implementations can read what is written here;
//   deciphering nothing still gives nothing.
// - Removing scheme-0 padding checks all of it: the last byte n must be 1 to 16 and the n last
//   bytes must all be n, and the deciphered data must be whole blocks. Anything else (a wrong key,
//   a damaged or cut ciphertext) fails the call with an empty result and paddingRefused() set;
//   the check looks at the same bytes whatever they hold, so its outcome tells nothing about which
//   byte was wrong. Data this library wrote always carries valid padding. (Counts up to 16 hold
//   for Blowfish too, whose data is padded to 16 here and to 8 by others.)
// - In CBC every buffer call starts from the cipher's IV; the IV never advances in the buffer and
//   block operations. A stream longer than one buffer goes through the chunk operations, which
//   give exactly the bytes one buffer call over the whole stream gives.
// - The chunk operations that follow a first chunk reuse its key schedule: they fail (empty
//   result) unless a schedule for the same direction was set up on the same object before.
// - Lengths inside the engines are byte counts of the platform's size type, so a buffer of any
//   size that a DataBuffer can hold is processed in one call. A result that would not fit a
//   DataBuffer (u32 sizes) is a failure: an empty result buffer, never a truncated one.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class CipherBlockBuffer;
class CryptHeader;
class XString;

class SymmetricAlgorithm2 {
public:
    static constexpr u32 DERIVED_KEY_SIZE = 32;
    static constexpr u32 MAX_BLOCK_SIZE = 16;

    // Key material derived from the setting CipherDefaults::defaultCipherPassword.
    SymmetricAlgorithm2();
    virtual ~SymmetricAlgorithm2();
    SymmetricAlgorithm2(const SymmetricAlgorithm2&) = delete;
    SymmetricAlgorithm2& operator=(const SymmetricAlgorithm2&) = delete;

    // ---- Mode and key length (the base: false and no effect)
    virtual bool setModeEcb();
    // CBC, the default of AES and Twofish.
    virtual bool setModeCbc();
    // Reserved mode selectors that no cipher implements.
    virtual bool setModeOther1();
    virtual bool setModeOther2();
    // Each cipher rounds or clamps the value to a length it supports.
    virtual void setKeyLength(int bits);

    // ---- Whole buffers
    // Enciphers in padded by the cipher's scheme into a new buffer (capacity padded length + 32);
    // in is read where it lies and not changed (the padding is made beside it). An empty in gives
    // one block of padding (nothing under a scheme that adds nothing). The caller owns the result;
    // null only from the base, an empty buffer when the cipher fails.
    virtual std::unique_ptr<DataBuffer> encryptBuffer(const DataBuffer& in);
    // Deciphers in into a new buffer (capacity length + 32) and removes the padding by the cipher's
    // scheme. in is not changed. Null only from the base, an empty buffer on failure; scheme-0
    // padding that is not valid is such a failure (see paddingRefused).
    virtual std::unique_ptr<DataBuffer> decryptBuffer(const DataBuffer& in);

    // ---- Block buffers (no padding; the whole capacity of in is processed)
    // An in of length 0: out cleared, true. Otherwise out is allocated with the capacity of in and
    // out.length becomes in.length. False from the base and when the cipher fails.
    virtual bool encryptBlock(CipherBlockBuffer& in, CipherBlockBuffer& out);
    virtual bool decryptBlock(CipherBlockBuffer& in, CipherBlockBuffer& out);
    // The same into an out the caller allocated: an in of length 0 leaves out alone (true); an out
    // smaller than the capacity of in is refused (false).
    virtual bool encryptBlockInto(CipherBlockBuffer& in, CipherBlockBuffer& out);
    virtual bool decryptBlockInto(CipherBlockBuffer& in, CipherBlockBuffer& out);

    // ---- Header records of header-tagged data (the base: no effect)
    // Fills the record's algorithm, mode and key length from this cipher's settings.
    virtual void writeHeader(CryptHeader& header);
    // Applies the record's key length (and mode) to this cipher.
    virtual void readHeader(const CryptHeader& header);

    // ---- Key and password
    // Clears the password and the key material, then copies the bytes as the key material.
    void setKey(const DataBuffer& key);
    // Replaces out with the key material.
    void getKey(DataBuffer& out) const;
    // Derives the key material from the bytes of the NUL-terminated text; null changes nothing.
    // The second argument is not used.
    void setPassword(const char* password, int unused = 0);
    // Derives the key material from the bytes.
    void setPasswordBytes(const DataBuffer& password, int unused = 0);
    // Derives the key material from the text converted into the code page (through Charset);
    // a code page that names no charset means the ANSI code page.
    void setPasswordInCodePage(const XString& password, int codePage);

    // ---- Whole buffers into a caller's buffer
    // out is replaced by the ciphertext of in padded by the cipher's scheme (in is not changed);
    // an empty in gives one block of padding. Under a scheme that adds nothing an empty in leaves
    // out untouched (true). False, out emptied, on failure.
    bool encryptAll(const DataBuffer& in, DataBuffer& out);
    // Empty in: out untouched, true. Otherwise out is replaced by the deciphered bytes without
    // their padding. False, out emptied, on failure: when the engine fails, and when scheme-0
    // padding is not valid (paddingRefused() then tells the two apart).
    bool decryptAll(const DataBuffer& in, DataBuffer& out);
    // As decryptAll, keeping the padding.
    bool decryptAllKeepPadding(const DataBuffer& in, DataBuffer& out);

    // ---- Chunks of one long stream (every chunk but the last a multiple of 16 bytes)
    // Each returns a new buffer the caller owns (capacity input length + 32); an empty buffer for
    // an empty input and on failure; null only from the base. Key set-up, then in enciphered
    // without padding, chaining from the cipher's IV. The caller keeps the last 16 output bytes as
    // the chaining value.
    std::unique_ptr<DataBuffer> encryptFirstChunk(const DataBuffer& in);
    // No key set-up. In CBC the chain starts at the chaining value (16 zero bytes are appended
    // first when chain holds fewer than 16; its first 16 bytes are used) and the cipher's IV
    // becomes that value. A cipher without an IV leaves chain alone.
    std::unique_ptr<DataBuffer> encryptNextChunk(const DataBuffer& in, DataBuffer& chain);
    // As encryptNextChunk with in padded by the cipher's scheme (in itself is not changed).
    std::unique_ptr<DataBuffer> encryptLastChunk(const DataBuffer& in, DataBuffer& chain);
    // Key set-up for deciphering, chaining from the IV; in CBC the last ciphertext block of in is
    // written to chain (16 bytes owned by the caller). No padding is removed.
    std::unique_ptr<DataBuffer> decryptFirstChunk(const DataBuffer& in, u8 chain[16]);
    // Chains from chain and updates it the same way.
    std::unique_ptr<DataBuffer> decryptNextChunk(const DataBuffer& in, u8 chain[16]);
    // As decryptNextChunk, then the padding is removed by the cipher's scheme; padding that is not
    // valid gives an empty buffer with paddingRefused() set.
    std::unique_ptr<DataBuffer> decryptLastChunk(const DataBuffer& in, u8 chain[16]);

    // ---- Padding
    // The error text every caller logs when paddingRefused() is set; it does not say which byte
    // was wrong.
    static constexpr const char* BAD_PADDING_TEXT =
        "The decrypted data does not end in valid padding: the key or password is wrong, or the "
        "data is damaged.";
    // Whether the last deciphering call failed because the data did not end in valid scheme-0
    // padding (or was not whole blocks); cleared by every deciphering call.
    bool paddingRefused() const { return m_paddingRefused; }
    // Removes valid scheme-0 padding from the end of data: true with the padding gone, or false
    // with data unchanged when its last n bytes are not all n for an n of 1 to 16. The bytes
    // looked at and the work done do not depend on where the padding breaks.
    static bool removeCheckedPadding(DataBuffer& data);

protected:
    // ---- The engine hooks of a cipher (the base has none)
    // Bytes per block: 16 or 8; 0 for the base, which implements no cipher.
    virtual u32 cipherBlockSize() const;
    // Sets up the key schedule for one direction from the key material; false when the engine
    // refuses its settings.
    virtual bool prepareSchedule(bool decrypting);
    // Runs the prepared schedule over whole blocks. chain is null in ECB; in CBC it holds the
    // chaining value and is left holding the last ciphertext block. in and out may be equal.
    virtual void runBlocks(bool decrypting, const u8* in, u8* out, size_t blocks, u8* chain);
    // The cipher's 16-byte IV, null for a cipher without one.
    virtual u8* cipherIv();
    // Whether CBC is selected (false for a cipher without chaining).
    virtual bool cbcSelected() const;
    // The DataBuffer padding scheme the padded operations use.
    virtual int paddingSchemeInUse() const;

    // The key material, its first n bytes zero-extended to n bytes (n at most 64).
    void keyBytes(u8* out, u32 n) const;
    // For a cipher whose own key set-up can be called directly: records whether a schedule for
    // the direction is in force, so the chunk operations that reuse one see what it did.
    void noteSchedule(bool ready, bool decrypting);

    DataBuffer m_password;
    DataBuffer m_key;

private:
    void deriveKeyFromPassword(const u8* password, u32 n);

    // Sets up the schedule and records it; false when the engine refuses.
    bool setUp(bool decrypting);
    // Whether a schedule for this direction is in force.
    bool scheduleReadyFor(bool decrypting) const;
    // Enciphers n bytes into out (room for n rounded up to whole blocks); a partial last block is
    // taken as zero-extended. Returns the bytes written.
    size_t encipherRun(const u8* in, size_t n, u8* out, u8* chain);
    // Deciphers the whole blocks of n bytes into out; returns the bytes written.
    size_t decipherRun(const u8* in, size_t n, u8* out, u8* chain);
    // Replaces out with the encipherment of in padded by the scheme, chaining from chain (null in
    // ECB), in one pass over in. False, out emptied, on failure.
    bool encipherInto(const DataBuffer& in, bool pad, u8* chain, DataBuffer& out);
    // Replaces out with the decipherment of in, then removes the padding when asked.
    bool decipherInto(const DataBuffer& in, bool removePad, u8* chain, DataBuffer& out);
    // chain filled with the IV in CBC; null in ECB and for a cipher without an IV.
    u8* chainFromIv(u8 chain[16]);
    // The CBC chaining value a following chunk starts from (see encryptNextChunk); null in ECB.
    u8* chainFromCaller(DataBuffer& chain, u8 scratch[16]);
    // The start of a whole-buffer call: no cipher, an empty input, or the key set up (out is
    // cleared when the set-up fails).
    enum class WholeStart { Failed, NothingToDo, Ready };
    WholeStart startWhole(bool decrypting, u32 inSize, DataBuffer& out);
    std::unique_ptr<DataBuffer> nextEncryptChunk(const DataBuffer& in, DataBuffer& chain,
                                                 bool last);
    std::unique_ptr<DataBuffer> nextDecryptChunk(const DataBuffer& in, u8 chain[16], bool last);
    bool blockOperation(bool decrypting, CipherBlockBuffer& in, CipherBlockBuffer& out,
                        bool allocateOut);

    // Removes the padding by the cipher's scheme from deciphered data; false (and paddingRefused
    // set) when scheme-0 padding is not valid. inSize is the length of the ciphertext.
    bool removeSchemePadding(DataBuffer& out, size_t inSize);

    bool m_scheduleReady = false;
    bool m_scheduleDecrypting = false;
    bool m_paddingRefused = false;
};

} // namespace varnock
