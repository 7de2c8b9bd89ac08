/*
 * Implements a growable byte string that keeps an explicit length beside a terminating NUL, so it
 * serves C-string functions and can still hold inner NUL bytes. Appends and prepend share one
 * path: growFor secures the room, the bytes are copied, and setLength records the length and
 * writes the terminator. Growing may move the block, so a source inside the text is remembered as
 * an offset first. Edits that only shrink or rewrite work within the same block, while replace-all
 * builds a new one. A guard byte, set at construction and cleared by the destructor, is checked by
 * the editing and searching methods.
 */
#include <varnock/foundation/StringBuffer.h>

#include <varnock/foundation/CorruptObjectTrap.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/platform/LastError.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

namespace varnock {

namespace {

// Hands a piece to the caller's array, stored as its VarnockObject part; false, the piece deleted,
// when the array cannot grow.
bool appendPiece(ExtPtrArray& out, std::unique_ptr<StringBuffer> piece)
{
    if (!out.appendObject(piece.get())) return false;
    // The unique_ptr lets go only after the array has accepted the pointer; until then it still
    // deletes the piece on the failure path.
    piece.release();
    return true;
}

constexpr int kDefaultStep = 200;
// Upper limit for the step that growFor derives from the capacity. A larger step given to a
// constructor is kept as it is.
constexpr int kStepCap = 500000;
// The capacity is reported as an int, so a text may hold at most INT_MAX - 1 bytes.
constexpr u64 kMaxCapacity = INT_MAX;
// Pattern the destructor leaves in the length, capacity and step of a dead object.
constexpr u32 kFiller = 0xDDDDDDDDu;

// Works on fixed ASCII ranges rather than the C locale, so bytes of 0x80 and above pass through
// unchanged.
inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

inline unsigned char upperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Latin-1 letters: 0xC0-0xDE pair with 0xE0-0xFE, except the multiplication sign 0xD7 and the
// division sign 0xF7. 0xDF (sharp s) and 0xFF (y with diaeresis) have no single-byte partner.
inline unsigned char lowerLatin1(unsigned char c)
{
    if (c < 0x80) return lowerAscii(c);
    // The two ranges lie 32 apart, as in ASCII: 0xC4 becomes 0xE4.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    return c;
}

inline unsigned char upperLatin1(unsigned char c)
{
    if (c < 0x80) return upperAscii(c);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    return c;
}

// Replaces each of the n bytes of text by its image under Map (a template argument, so the
// mapping is inlined into the loop).
template <unsigned char (*Map)(unsigned char)> void mapBytes(char* text, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        text[i] = static_cast<char>(Map(static_cast<unsigned char>(text[i])));
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Moves what is left of the n bytes of text, once the bytes Cut matches are taken from both ends,
// to the front; returns its length.
template <bool (*Cut)(char)> u32 trimEnds(char* text, u32 n)
{
    // For "  ab " (n = 5) start stops at 2 and end at 4, so two bytes move to the front and 2 is
    // returned. If every byte matches Cut, start reaches n, the second loop does not run and the
    // result is 0. No terminator is written here; the callers pass the result to setLength.
    u32 start = 0;
    while (start < n && Cut(text[start]))
        ++start;
    u32 end = n;
    while (end > start && Cut(text[end - 1]))
        --end;
    std::memmove(text, text + start, end - start);
    return end - start;
}

// Reads exactly n bytes from both sides and does not stop at a NUL, so callers must first make
// sure that both hold that many. Only ASCII letters are folded; other bytes must match exactly.
bool equalNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (lowerAscii(static_cast<unsigned char>(a[i])) !=
            lowerAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Case-sensitive search for a NUL-terminated needle in the first n bytes of text.
const char* findBytes(const char* text, size_t n, const char* needle, size_t needleLen)
{
    // This test must come before the subtraction below, which would wrap for a needle longer than
    // the text. An empty needle counts as not found.
    if (needleLen == 0 || needleLen > n) return nullptr;
    // Last position at which the whole needle still fits; memcmp from there or earlier stays
    // within the n bytes.
    const char* last = text + (n - needleLen);
    for (const char* p = text; p <= last; ++p) {
        // Jumps straight to the next candidate for the first byte. The count includes last itself,
        // hence the + 1.
        p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<size_t>(last - p) + 1));
        if (!p) return nullptr;
        if (std::memcmp(p, needle, needleLen) == 0) return p;
    }
    return nullptr;
}

} // namespace

// ---- Construction

void StringBuffer::initEmpty(u32 capacity, int step)
{
    adoptEmptyBlock(allocText(capacity), capacity, step);
}

// Overwrites m_text without freeing what it pointed to. Callers that replace a live block, such as
// detachString and replaceEvery, must have saved the old pointer beforehand. The block needs at
// least one byte for the terminator.
void StringBuffer::adoptEmptyBlock(char* block, u32 capacity, int step)
{
    m_guard = kGuard;
    m_text = block;
    m_text[0] = '\0';
    m_capacity = static_cast<int>(capacity);
    m_allocated = capacity;
    m_length = 0;
    m_growthStep = step;
}

StringBuffer::StringBuffer()
{
    initEmpty(kDefaultStep, kDefaultStep);
}

StringBuffer::StringBuffer(const char* text)
{
    if (!text) {
        initEmpty(4, kDefaultStep);
        return;
    }
    const size_t n = std::strlen(text);
    // Checked before the length is narrowed to u32, and strict so that the length plus its NUL
    // still fits the capacity limit.
    if (n >= kMaxCapacity) throw std::bad_alloc();
    initEmpty(static_cast<u32>(n + 1), kDefaultStep);
    std::memcpy(m_text, text, n + 1);
    m_length = static_cast<u32>(n);
}

StringBuffer::StringBuffer(const StringBuffer& other) : VarnockObject(other)
{
    other.checkGuard();
    // The block holds exactly the text and its NUL, whatever spare capacity the source had; the
    // first append to the copy therefore has to grow it.
    initEmpty(other.m_length + 1, kDefaultStep);
    std::memcpy(m_text, other.m_text, other.m_length + 1);
    m_length = other.m_length;
}

StringBuffer::StringBuffer(const char* bytes, unsigned n, unsigned step)
{
    // A null source is treated as zero bytes, whatever count came with it, which gives an empty
    // text in a one-byte block.
    if (!bytes) n = 0;
    if (n >= kMaxCapacity) throw std::bad_alloc();
    // A step that an int cannot hold falls back to the default, as zero does.
    int s = (step == 0 || step > kMaxCapacity) ? kDefaultStep : static_cast<int>(step);
    initEmpty(n + 1, s);
    if (n) std::memcpy(m_text, bytes, n);
    m_text[n] = '\0';
    m_length = n;
}

StringBuffer::StringBuffer(unsigned size)
{
    if (size == 0 || size > kMaxCapacity) size = kDefaultStep;
    initEmpty(size, static_cast<int>(size));
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other)
{
    // Self-assignment has to be skipped, because clear would empty the source before it is read.
    if (this != &other) {
        checkGuard();
        other.checkGuard();
        clear();
        appendN(other.m_text, static_cast<int>(other.m_length));
    }
    return *this;
}

void StringBuffer::resetToInline() noexcept
{
    m_guard = kGuard;
    m_text = m_inline;
    m_text[0] = '\0';
    m_capacity = static_cast<int>(kInlineSize);
    m_allocated = kInlineSize;
    m_length = 0;
    m_growthStep = kDefaultStep;
}

// Leaves m_text null, so the object is unusable until takeFrom gives it a block or its destruction
// completes.
void StringBuffer::releaseBlock() noexcept
{
    if (usesInlineBlock())
        m_text = nullptr;
    else
        freeText(m_text);
}

void StringBuffer::takeFrom(StringBuffer& other) noexcept
{
    m_guard = kGuard;
    if (other.usesInlineBlock()) {
        // Inline text has to be copied: taking over the pointer would leave this object referring
        // to memory inside the other one.
        std::memcpy(m_inline, other.m_inline, kInlineSize);
        m_text = m_inline;
    } else {
        m_text = other.m_text;
    }
    m_capacity = other.m_capacity;
    m_allocated = other.m_allocated;
    m_length = other.m_length;
    m_growthStep = other.m_growthStep;
    // Must come last. It repoints the other object at its inline block, so the heap block has one
    // owner again and the other's destructor will not free it.
    other.resetToInline();
}

StringBuffer::StringBuffer(StringBuffer&& other) noexcept : VarnockObject(other)
{
    other.checkGuard();
    takeFrom(other);
}

StringBuffer& StringBuffer::operator=(StringBuffer&& other) noexcept
{
    // Moving onto itself would release the block and then try to take it over.
    if (this != &other) {
        checkGuard();
        other.checkGuard();
        releaseBlock();
        takeFrom(other);
    }
    return *this;
}

StringBuffer::~StringBuffer()
{
    // Written through volatile so the compiler cannot drop it as a store to a dying object: a
    // later use must find the guard gone.
    *static_cast<volatile u8*>(&m_guard) = 0;
    releaseBlock();
    m_capacity = static_cast<int>(kFiller);
    m_length = kFiller;
    m_growthStep = static_cast<int>(kFiller);
    m_allocated = 0;
}

char* StringBuffer::allocText(u32 n)
{
    // A request for zero bytes becomes one, because malloc(0) may return null, which would be
    // mistaken for lack of memory.
    char* block = static_cast<char*>(std::malloc(n ? n : 1));
    if (!block) throw std::bad_alloc();
    return block;
}

void StringBuffer::freeText(char*& block)
{
    std::free(block);
    block = nullptr;
}

// ---- Internal helpers

void StringBuffer::checkGuard() const
{
    if (m_guard != kGuard) corruptObjectTrap("StringBuffer");
}

// With the bytes "ab", NUL, "cd" m_length is 5 and the result is 2. The scan is bounded by
// m_length, so the terminator itself is never needed to stop it.
u32 StringBuffer::textLength() const
{
    const void* nul = std::memchr(m_text, 0, m_length);
    return nul ? static_cast<u32>(static_cast<const char*>(nul) - m_text) : m_length;
}

bool StringBuffer::pointsInside(const void* p) const
{
    // std::less and std::greater_equal give a total order even for pointers into unrelated blocks,
    // which the built-in operators do not promise. The range covers the whole allocation, so a
    // pointer to the terminator also counts as inside.
    const char* c = static_cast<const char*>(p);
    return std::greater_equal<const char*>()(c, m_text) &&
           std::less<const char*>()(c, m_text + m_allocated);
}

// The caller must have made sure that the block has more than n bytes, since the NUL goes to index
// n. Bytes between an old and a larger new length must already be filled in.
void StringBuffer::setLength(u32 n)
{
    m_length = n;
    m_text[n] = '\0';
}

// Changes the block and m_allocated only; the reported m_capacity is left to the caller. On
// failure the old block and its text remain in place.
bool StringBuffer::resizeBlock(size_t bytes)
{
    if (usesInlineBlock()) {
        // The object's own block moves to the heap; it is never handed to realloc.
        char* block = static_cast<char*>(std::malloc(bytes ? bytes : 1));
        if (!block) return false;
        // Copies the text with its NUL, or fewer bytes if the new block is smaller. The inline
        // block is part of the object and is not freed.
        std::memcpy(block, m_text, std::min<size_t>(bytes, static_cast<size_t>(m_length) + 1));
        m_text = block;
        m_allocated = bytes;
        return true;
    }
    char* block = static_cast<char*>(std::realloc(m_text, bytes));
    if (!block) return false;
    m_text = block;
    m_allocated = bytes;
    return true;
}

// Makes room for n more bytes by the rule of the operation. The reported capacity follows the
// rule; the block itself grows by at least half each time it must move, which keeps long runs of
// appends linear even after the step has reached its cap.
bool StringBuffer::growFor(u32 n, Growth rule)
{
    // Summed in 64 bits, so a length and a count that are both large cannot wrap around and pass
    // the checks below.
    const u64 needed = static_cast<u64>(m_length) + n;
    // Strictly less, because one byte must remain for the terminator: 199 bytes fit a capacity of
    // 200, 200 bytes do not.
    if (needed < static_cast<u64>(m_capacity)) return true;
    if (needed + 1 > kMaxCapacity) return false;

    const u64 step = m_growthStep > 0 ? static_cast<u64>(m_growthStep) : 1;
    u64 capacity = 0;
    switch (rule) {
    case Growth::Append:
    case Growth::Insert:
        // Appending 300 bytes to a default empty buffer (capacity 200, step 200) gives 300 + 200 +
        // 1 = 501, and the step then becomes 250. AppendN would give 500 for the same sizes.
        capacity = needed + step + 1;
        break;
    case Growth::AppendChar:
        // Counts from the current length: the 200th character of a default buffer gives 199 + 200
        // + 1 = 400.
        capacity = m_length + step + 1;
        break;
    case Growth::AppendN:
        capacity = needed + step;
        break;
    }
    // Whatever the rule produced, the new text and its NUL must fit.
    if (capacity < needed + 1) capacity = needed + 1;
    if (capacity > kMaxCapacity) capacity = kMaxCapacity;

    // The block may already be larger than the reported capacity; then only the reported figure
    // rises and nothing moves.
    if (capacity > m_allocated) {
        u64 block = static_cast<u64>(m_allocated) + m_allocated / 2;
        if (block < capacity) block = capacity;
        if (block > kMaxCapacity) block = kMaxCapacity;
        if (!resizeBlock(static_cast<size_t>(block))) return false;
    }
    m_capacity = static_cast<int>(capacity);
    // Inserting, reserving and toCRLF use the Insert rule and so leave the step alone. A step
    // already at or above the cap is not recomputed, even if a constructor set it higher.
    if (rule != Growth::Insert && m_growthStep < kStepCap) {
        m_growthStep = static_cast<int>(capacity / 2);
        if (m_growthStep > kStepCap) m_growthStep = kStepCap;
    }
    return true;
}

// ---- Accessors

char StringBuffer::charAt(int index) const
{
    // The sign is tested before the cast, which would turn a negative index into a large unsigned
    // one.
    if (index < 0 || static_cast<u32>(index) >= m_length) return 0;
    return m_text[index];
}

char StringBuffer::lastChar() const
{
    return m_length ? m_text[m_length - 1] : 0;
}

// ---- Appending and inserting

bool StringBuffer::append(const char* text)
{
    checkGuard();
    if (!text || !*text) return true;
    const size_t n = std::strlen(text);
    if (n >= kMaxCapacity) return false;
    const bool inside = pointsInside(text);
    // The position is kept as an offset because growFor may move the block and leave text
    // dangling; the pointer is rebuilt from it after the growth.
    const size_t offset = inside ? static_cast<size_t>(text - m_text) : 0;
    if (!growFor(static_cast<u32>(n), Growth::Append)) return false;
    if (inside) text = m_text + offset;
    std::memmove(m_text + m_length, text, n);
    setLength(m_length + static_cast<u32>(n));
    return true;
}

bool StringBuffer::appendN(const void* bytes, int n)
{
    checkGuard();
    if (!bytes || n <= 0) return true;
    const bool inside = pointsInside(bytes);
    const size_t offset =
        inside ? static_cast<size_t>(static_cast<const char*>(bytes) - m_text) : 0;
    if (!growFor(static_cast<u32>(n), Growth::AppendN)) return false;
    if (inside) bytes = m_text + offset;
    std::memmove(m_text + m_length, bytes, static_cast<size_t>(n));
    setLength(m_length + static_cast<u32>(n));
    return true;
}

// Any byte may be stored, including NUL, which then counts towards the length.
bool StringBuffer::appendChar(char c)
{
    checkGuard();
    if (!growFor(1, Growth::AppendChar)) return false;
    m_text[m_length] = c;
    setLength(m_length + 1);
    return true;
}

bool StringBuffer::appendCharN(char c, int n)
{
    checkGuard();
    if (n <= 0) return true;
    if (!growFor(static_cast<u32>(n), Growth::AppendN)) return false;
    std::memset(m_text + m_length, c, static_cast<size_t>(n));
    setLength(m_length + static_cast<u32>(n));
    return true;
}

bool StringBuffer::appendSb(const StringBuffer& other)
{
    checkGuard();
    other.checkGuard();
    // A larger length would turn negative in the cast, and appendN answers a negative count with
    // success without copying anything.
    if (other.m_length > static_cast<u32>(INT_MAX)) return false;
    return appendN(other.m_text, static_cast<int>(other.m_length));
}

bool StringBuffer::appendData(const DataBuffer& data)
{
    checkGuard();
    if (data.getSize() > static_cast<u32>(INT_MAX)) return false;
    return appendN(data.getData2(), static_cast<int>(data.getSize()));
}

bool StringBuffer::appendInt(int value)
{
    // Room for the longest 32-bit value, "-2147483648", which takes 11 characters and a NUL.
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", value);
    return appendN(digits, n);
}

bool StringBuffer::appendHexDump(const u8* bytes, int n)
{
    checkGuard();
    if (!bytes || n < 1) return true;
    static const char kHex[] = "0123456789ABCDEF";
    // Per byte two digits, a blank after every second and a line feed after every sixteenth.
    char chunk[512];
    size_t used = 0;
    for (int i = 0; i < n; ++i) {
        // One byte writes at most four characters: two digits, a blank and a line feed. Flushing
        // while fewer than four are free keeps the writes below inside the chunk. A full row of 16
        // bytes takes 32 + 8 + 1 = 41 characters.
        if (used + 4 > sizeof chunk) {
            if (!appendN(chunk, static_cast<int>(used))) return false;
            used = 0;
        }
        chunk[used++] = kHex[bytes[i] >> 4];
        chunk[used++] = kHex[bytes[i] & 0x0F];
        const int count = i + 1;
        if (count % 2 == 0) chunk[used++] = ' ';
        if (count % 16 == 0) chunk[used++] = '\n';
    }
    return appendN(chunk, static_cast<int>(used));
}

bool StringBuffer::prepend(const char* text)
{
    checkGuard();
    if (!text || !*text) return true;
    const size_t n = std::strlen(text);
    if (n >= kMaxCapacity) return false;
    const bool inside = pointsInside(text);
    const size_t offset = inside ? static_cast<size_t>(text - m_text) : 0;
    if (!growFor(static_cast<u32>(n), Growth::Insert)) return false;
    // Shifts the text without its NUL; setLength writes the terminator at the new end.
    std::memmove(m_text + n, m_text, m_length);
    // A source inside the text has moved along with it.
    const char* source = inside ? m_text + offset + n : text;
    std::memmove(m_text, source, n);
    setLength(m_length + static_cast<u32>(n));
    return true;
}

bool StringBuffer::setString(const char* text)
{
    checkGuard();
    if (!text || !*text) {
        clear();
        return true;
    }
    const size_t n = std::strlen(text);
    if (n >= kMaxCapacity) return false;
    if (pointsInside(text)) {
        // The argument is part of the current text: keep just that part.
        std::memmove(m_text, text, n);
        setLength(static_cast<u32>(n));
        return true;
    }
    clear();
    return append(text);
}

bool StringBuffer::setStringSb(const StringBuffer& other)
{
    checkGuard();
    other.checkGuard();
    // Setting a buffer to itself only cuts it at its first NUL. The general path would clear the
    // text before reading it.
    if (&other == this) {
        setLength(textLength());
        return true;
    }
    clear();
    return appendN(other.m_text, static_cast<int>(other.textLength()));
}

bool StringBuffer::reserve(u32 n)
{
    checkGuard();
    return growFor(n, Growth::Insert);
}

void StringBuffer::shrinkToFit()
{
    checkGuard();
    // Slack of up to four bytes is not worth a move: at length 10 a capacity of 14 stays, while
    // 200 becomes 11. An inline block has capacity 4 and so always returns here. The comparison is
    // done in 64 bits so the sum cannot wrap.
    if (static_cast<u64>(m_capacity) <= static_cast<u64>(m_length) + 4) return;
    // If no smaller block can be had, the old one stays with its capacity. The growth step is not
    // changed in either case.
    if (resizeBlock(m_length + 1)) m_capacity = static_cast<int>(m_length + 1);
}

void StringBuffer::clear()
{
    checkGuard();
    setLength(0);
}

char* StringBuffer::detachString(u32* outLength)
{
    checkGuard();
    // The new block comes first: when it cannot be had, nothing has been handed out yet.
    const int step = m_growthStep > 0 ? m_growthStep : kDefaultStep;
    char* fresh = allocText(static_cast<u32>(step));
    char* block = m_text;
    if (usesInlineBlock()) {
        // The caller frees what it gets: the object's own block is handed out as a heap copy.
        try {
            block = allocText(m_length + 1);
        } catch (...) {
            freeText(fresh);
            throw;
        }
        std::memcpy(block, m_text, m_length + 1);
    }
    if (outLength) *outLength = m_length;
    // The old block is deliberately not freed here: it now belongs to the caller, or is the inline
    // block, which is never freed.
    adoptEmptyBlock(fresh, static_cast<u32>(step), step);
    return block;
}

// ---- Searching and comparing

bool StringBuffer::containsChar(char c) const
{
    checkGuard();
    return c != 0 && std::memchr(m_text, c, textLength()) != nullptr;
}

bool StringBuffer::contains(const char* needle) const
{
    checkGuard();
    if (!needle) return false;
    // An empty needle is found in every text, since strstr returns the start for it.
    return std::strstr(m_text, needle) != nullptr;
}

bool StringBuffer::containsNoCase(const char* needle) const
{
    checkGuard();
    return stristr(m_text, needle) != nullptr;
}

bool StringBuffer::matches(const char* pattern, bool caseSensitive) const
{
    checkGuard();
    return wildcardMatch(m_text, pattern, caseSensitive);
}

bool StringBuffer::beginsWith(const char* prefix) const
{
    checkGuard();
    if (!prefix) return false;
    const size_t n = std::strlen(prefix);
    return n <= textLength() && std::memcmp(m_text, prefix, n) == 0;
}

bool StringBuffer::endsWith(const char* suffix) const
{
    checkGuard();
    if (!suffix) return false;
    const size_t n = std::strlen(suffix);
    const u32 len = textLength();
    // The length test must come first, as len - n would wrap for a longer suffix. The end is the
    // first NUL, so the bytes "ab", NUL, "cd" end with "ab".
    return n <= len && std::memcmp(m_text + (len - n), suffix, n) == 0;
}

int StringBuffer::compare(const char* other) const
{
    checkGuard();
    const int r = std::strcmp(m_text, other ? other : "");
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool StringBuffer::equals(const char* other) const
{
    checkGuard();
    if (!other) return m_text[0] == '\0';
    return std::strcmp(m_text, other) == 0;
}

bool StringBuffer::equalsIgnoreCase(const char* other) const
{
    checkGuard();
    if (!other) return m_text[0] == '\0';
    const size_t n = std::strlen(other);
    return n == textLength() && equalNoCase(m_text, other, n);
}

// Unlike equals, this compares every byte up to the length. The bytes "ab", NUL, "c" equal the C
// string "ab" in equals, but not a buffer holding just "ab" here.
bool StringBuffer::equalsSb(const StringBuffer& other) const
{
    checkGuard();
    other.checkGuard();
    return m_length == other.m_length && std::memcmp(m_text, other.m_text, m_length) == 0;
}

bool StringBuffer::equalsIgnoreCaseSb(const StringBuffer& other) const
{
    checkGuard();
    other.checkGuard();
    return m_length == other.m_length && equalNoCase(m_text, other.m_text, m_length);
}

bool StringBuffer::is7bit() const
{
    checkGuard();
    for (u32 i = 0; i < m_length; ++i) {
        if (static_cast<unsigned char>(m_text[i]) & 0x80) return false;
    }
    return true;
}

int StringBuffer::countCharOccurrences(char c) const
{
    checkGuard();
    int count = 0;
    for (u32 i = 0; i < m_length; ++i) {
        if (m_text[i] == c) ++count;
    }
    return count;
}

int StringBuffer::intValue() const
{
    checkGuard();
    char* end = nullptr;
    // strtoll skips leading white space and stops at the first byte that is not a digit, so "
    // 42px" gives 42. Values beyond long long are saturated by strtoll itself and then clamped to
    // int below.
    const long long v = std::strtoll(m_text, &end, 10);
    if (end == m_text) return 0;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

const char* StringBuffer::intToStr(int value)
{
    thread_local char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return digits;
}

// ---- In-place edits

void StringBuffer::trimBlanks()
{
    checkGuard();
    setLength(trimEnds<isBlank>(m_text, m_length));
}

void StringBuffer::trimWhitespace()
{
    checkGuard();
    setLength(trimEnds<isWhite>(m_text, m_length));
}

void StringBuffer::collapseWhitespace()
{
    checkGuard();
    u32 out = 0;
    for (u32 i = 0; i < m_length; ++i) {
        char c = m_text[i];
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        // Looks at the last byte written rather than the last one read, so mixed runs collapse
        // too: "a", tab, CR, LF, "b" becomes "a b". A run at either end of the text shrinks to one
        // space but is not removed.
        if (c == ' ' && out > 0 && m_text[out - 1] == ' ') continue;
        m_text[out++] = c;
    }
    setLength(out);
}

void StringBuffer::toLowerCase()
{
    checkGuard();
    // Mapping stops at the first NUL; bytes after it keep their case, and the length does not
    // change.
    mapBytes<lowerLatin1>(m_text, textLength());
}

void StringBuffer::toUpperCase()
{
    checkGuard();
    mapBytes<upperLatin1>(m_text, textLength());
}

void StringBuffer::toLowerCaseAscii()
{
    checkGuard();
    mapBytes<lowerAscii>(m_text, textLength());
}

void StringBuffer::toUpperCaseAscii()
{
    checkGuard();
    mapBytes<upperAscii>(m_text, textLength());
}

void StringBuffer::toCRLF()
{
    checkGuard();
    // Existing CRs go first, so a line that already ends in CR LF does not come out as CR CR LF.
    // The line feeds are counted afterwards, on the shortened text.
    removeCharOccurrences('\r');
    const int lineFeeds = countCharOccurrences('\n');
    if (lineFeeds == 0) return;
    if (!growFor(static_cast<u32>(lineFeeds), Growth::Insert)) return;
    // Walk backwards so every byte moves once.
    u32 src = m_length;
    // The gap between dst and src equals the number of line feeds still to be expanded, so a write
    // never lands on an unread byte. For "a", LF, "b" src starts at 3 and dst at 4; "b" goes to 3,
    // LF to 2, CR to 1 and "a" to 0.
    u32 dst = m_length + static_cast<u32>(lineFeeds);
    m_text[dst] = '\0';
    while (src > 0) {
        const char c = m_text[--src];
        m_text[--dst] = c;
        if (c == '\n') m_text[--dst] = '\r';
    }
    m_length += static_cast<u32>(lineFeeds);
}

void StringBuffer::toLF()
{
    checkGuard();
    u32 out = 0;
    for (u32 i = 0; i < m_length; ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays. CR CR LF therefore becomes
        // CR LF, as the result is not scanned again.
        if (m_text[i] == '\r' && i + 1 < m_length && m_text[i + 1] == '\n') continue;
        m_text[out++] = m_text[i];
    }
    setLength(out);
}

void StringBuffer::replaceChar(char from, char to)
{
    checkGuard();
    for (u32 i = 0; i < m_length; ++i) {
        if (m_text[i] == from) m_text[i] = to;
    }
}

void StringBuffer::replaceAnyOf5Chars(const char* set, char to)
{
    checkGuard();
    if (!set) return;
    // Stops at the NUL of a shorter set, so sets of fewer than five characters work; an empty set
    // matches nothing.
    const size_t n = strnlen(set, 5);
    for (u32 i = 0; i < m_length; ++i) {
        if (std::memchr(set, m_text[i], n)) m_text[i] = to;
    }
}

void StringBuffer::removeCharOccurrences(char c)
{
    removeCharFrom(c, 0);
}

void StringBuffer::removeCharFrom(char c, int start)
{
    checkGuard();
    if (start < 0) start = 0;
    if (static_cast<u32>(start) >= m_length) return;
    // Bytes before start stay in place. From there out never passes i, so the compaction can
    // overwrite in place without losing unread bytes.
    u32 out = static_cast<u32>(start);
    for (u32 i = out; i < m_length; ++i) {
        if (m_text[i] != c) m_text[out++] = m_text[i];
    }
    setLength(out);
}

void StringBuffer::removeChunk(int index, int n)
{
    checkGuard();
    // The end is computed in 64 bits because index + n could overflow an int. Once this check has
    // passed, the int sum below is bounded by the length.
    if (index < 0 || n <= 0 || static_cast<u32>(index) >= m_length ||
        static_cast<u64>(index) + static_cast<u64>(n) > m_length)
        return;
    // With length 10, index 3 and n 4, the tail is 3 bytes: those at 7 to 9 move to 3 and the
    // length becomes 6.
    const u32 tail = m_length - static_cast<u32>(index + n);
    std::memmove(m_text + index, m_text + index + n, tail);
    setLength(m_length - static_cast<u32>(n));
}

void StringBuffer::removeBeforeFirstChar(char c, bool alsoTheChar)
{
    checkGuard();
    const char* hit = static_cast<const char*>(std::memchr(m_text, c, m_length));
    if (!hit) return;
    // In "a=b=c" with '=' the cut is 1, leaving "=b=c", or 2 with the flag set, leaving "b=c".
    u32 cut = static_cast<u32>(hit - m_text) + (alsoTheChar ? 1 : 0);
    std::memmove(m_text, m_text + cut, m_length - cut);
    setLength(m_length - cut);
}

void StringBuffer::truncateAtFirstChar(char c)
{
    checkGuard();
    const char* hit = static_cast<const char*>(std::memchr(m_text, c, m_length));
    if (hit) setLength(static_cast<u32>(hit - m_text));
}

void StringBuffer::truncateAtLastChar(char c, bool dropTheChar)
{
    checkGuard();
    // i is one past the byte being tested, so the unsigned counter can run down to 0. For "a/b/c"
    // the hit comes at i = 4, which leaves "a/b/", or "a/b" when the character is dropped.
    for (u32 i = m_length; i > 0; --i) {
        if (m_text[i - 1] == c) {
            setLength(dropTheChar ? i - 1 : i);
            return;
        }
    }
}

void StringBuffer::shorten(u32 n)
{
    checkGuard();
    setLength(n >= m_length ? 0 : m_length - n);
}

void StringBuffer::stripDirectory()
{
    checkGuard();
    const u32 len = textLength();
    // "dir/a.txt" becomes "a.txt", and a path ending in a separator becomes empty. With no
    // separator the text is left alone.
    for (u32 i = len; i > 0; --i) {
        if (m_text[i - 1] == '/' || m_text[i - 1] == '\\') {
            std::memmove(m_text, m_text + i, len - i);
            setLength(len - i);
            return;
        }
    }
}

bool StringBuffer::replaceFirst(const char* needle, const char* replacement)
{
    checkGuard();
    if (!needle || !*needle) return false;
    const size_t needleLen = std::strlen(needle);
    const char* hit = findBytes(m_text, textLength(), needle, needleLen);
    if (!hit) return false;
    if (!replacement) return true;
    // The replacement and the rest are copied before the cut, since the replacement may point
    // into this text.
    const u32 before = static_cast<u32>(hit - m_text);
    // Runs to the full length rather than the first NUL, so bytes behind an inner NUL survive the
    // replacement.
    const std::string rest(hit + needleLen, m_length - before - needleLen);
    const std::string inserted(replacement);
    // Checked before the cut, so an oversized result leaves the text untouched.
    if (static_cast<u64>(before) + inserted.size() + rest.size() + 1 > kMaxCapacity) return false;
    setLength(before);
    appendN(inserted.data(), static_cast<int>(inserted.size()));
    appendN(rest.data(), static_cast<int>(rest.size()));
    return true;
}

int StringBuffer::replaceEvery(const char* needle, const char* replacement, u32 replacementLength,
                               bool ignoreCase)
{
    checkGuard();
    if (!needle || !*needle) return 0;
    const size_t needleLen = std::strlen(needle);
    // Matches are sought only up to the first NUL. The bytes beyond it are still carried over by
    // the last appendN, which copies up to oldEnd.
    const char* textEnd = m_text + textLength();
    auto findFrom = [&](const char* from) -> const char* {
        if (!ignoreCase)
            return findBytes(from, static_cast<size_t>(textEnd - from), needle, needleLen);
        // The remaining length is tested before each comparison, since equalNoCase reads needleLen
        // bytes without looking for an end.
        for (const char* p = from; static_cast<size_t>(textEnd - p) >= needleLen; ++p) {
            if (equalNoCase(p, needle, needleLen)) return p;
        }
        return nullptr;
    };
    const char* hit = findFrom(m_text);
    if (!hit) return 0;

    // The old block is set aside and freed only at the end, so a needle or replacement that
    // points into it stays valid while the new text is built. The new block comes first: when it
    // cannot be had, the text is left as it was.
    const int step = m_growthStep > 0 ? m_growthStep : kDefaultStep;
    char* fresh = allocText(static_cast<u32>(step));
    char* old = m_text;
    const char* oldEnd = old + m_length;
    adoptEmptyBlock(fresh, static_cast<u32>(step), step);

    int count = 0;
    const char* pos = old;
    for (; hit; hit = findFrom(pos)) {
        appendN(pos, static_cast<int>(hit - pos));
        if (replacement) appendN(replacement, static_cast<int>(replacementLength));
        ++count;
        // Resuming behind the match keeps matches from overlapping: replacing "aa" in "aaaa" with
        // "b" gives "bb" and a count of 2.
        pos = hit + needleLen;
    }
    appendN(pos, static_cast<int>(oldEnd - pos));
    // After a move the old text may sit in the inline block, which adopting the fresh block left
    // intact and which must not be passed to free.
    if (old != m_inline) freeText(old);
    return count;
}

int StringBuffer::replaceAll(const char* needle, const char* replacement)
{
    return replaceEvery(needle, replacement,
                        replacement ? static_cast<u32>(std::strlen(replacement)) : 0, false);
}

int StringBuffer::replaceAllNoCase(const char* needle, const char* replacement)
{
    return replaceEvery(needle, replacement,
                        replacement ? static_cast<u32>(std::strlen(replacement)) : 0, true);
}

int StringBuffer::replaceAllWithChar(const char* needle, char replacement)
{
    // Passing a length of 1 means that a NUL replacement is inserted as a real byte; a measured C
    // string would have made it a removal.
    return replaceEvery(needle, &replacement, 1, false);
}

// ---- Splitting and parsing

void StringBuffer::split(ExtPtrArray& out, char delimiter, bool quotes, bool escapes) const
{
    checkGuard();
    // An empty text yields no piece at all, not one empty piece.
    if (m_length == 0) return;
    // A delimiter of 128 or more is compared as a 7-bit value and so never splits.
    const bool canSplit = static_cast<unsigned char>(delimiter) < 0x80;
    auto piece = std::make_unique<StringBuffer>();
    bool inQuotes = false;
    bool escaped = false;
    for (u32 i = 0; i < m_length; ++i) {
        const char c = m_text[i];
        // Tested before quotes and delimiters, so an escaped one of either kind is taken as
        // ordinary text and does not change the state.
        if (escaped) {
            piece->appendChar(c);
            escaped = false;
            continue;
        }
        if (escapes && c == '\\') {
            piece->appendChar(c);
            escaped = true;
            continue;
        }
        if (quotes && c == '"') {
            piece->appendChar(c);
            inQuotes = !inQuotes;
            continue;
        }
        // With quotes set, the text a,"b,c",d gives a, "b,c" and d. A quote that is never closed
        // keeps the rest of the text in one piece.
        if (canSplit && c == delimiter && !inQuotes) {
            // Each piece starts with a 200-byte block, so short ones are cut down before they are
            // stored.
            piece->shrinkToFit();
            if (!appendPiece(out, std::move(piece))) return;
            piece = std::make_unique<StringBuffer>();
            continue;
        }
        piece->appendChar(c);
    }
    piece->shrinkToFit();
    // The piece after the last delimiter is stored even when empty, so "a," gives "a" and an empty
    // piece.
    appendPiece(out, std::move(piece));
}

void StringBuffer::splitBySubstring(const StringBuffer& delimiter, ExtPtrArray& out,
                                    int maxPieces) const
{
    checkGuard();
    delimiter.checkGuard();
    const StringBuffer copy(*this);
    const char* text = copy.m_text;
    const size_t len = copy.textLength();
    const char* delim = delimiter.m_text;
    const size_t delimLen = delimiter.textLength();
    const int limit = maxPieces < 1 ? 1 : maxPieces;

    int added = 0;
    size_t pos = 0;
    while (pos < len && added < limit) {
        // Skipping delimiters at the current position is what suppresses empty pieces: "a,,b"
        // split at "," gives "a" and "b". Skips do not count towards the limit.
        if (delimLen && len - pos >= delimLen && std::memcmp(text + pos, delim, delimLen) == 0) {
            pos += delimLen;
            continue;
        }
        // An empty delimiter finds nothing, so the whole text becomes a single piece.
        const char* hit = delimLen ? findBytes(text + pos, len - pos, delim, delimLen) : nullptr;
        const size_t end = hit ? static_cast<size_t>(hit - text) : len;
        if (!appendPiece(
                out, std::make_unique<StringBuffer>(text + pos, static_cast<unsigned>(end - pos))))
            return;
        ++added;
        pos = hit ? end + delimLen : len;
    }
}

void StringBuffer::splitNameValue(StringBuffer& name, StringBuffer& value) const
{
    checkGuard();
    // Read from a copy: name or value may be this very buffer.
    const StringBuffer copy(*this);
    name.clear();
    value.clear();
    const char* p = copy.m_text;
    while (isWhite(*p))
        ++p;
    const char* eq = std::strchr(p, '=');
    // Without an equals sign the whole text is taken as the name and the value stays empty.
    if (!eq) {
        name.append(p);
        name.trimWhitespace();
        return;
    }
    name.appendN(p, static_cast<int>(eq - p));
    name.trimWhitespace();
    p = eq + 1;
    while (isWhite(*p))
        ++p;
    if (*p == '"') ++p;
    value.append(p);
    value.trimWhitespace();
    // The value is trimmed first so that a closing quote followed by blanks is the last byte. For
    // key = "a b" the name is key and the value a b. Each quote is removed on its own, whether or
    // not the other is present.
    if (value.lastChar() == '"') value.shorten(1);
}

void StringBuffer::hexStringToBinary(DataBuffer& out) const
{
    checkGuard();
    // Decoded bytes are collected in a local block and handed on every 500 bytes.
    u8 block[500];
    unsigned used = 0;
    // First digit of an unfinished pair, or -1 between pairs. Skipped bytes do not reset it, so "4
    // A" decodes to 0x4A just as "4A" does.
    int high = -1;
    for (u32 i = 0; i < m_length; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_text[i]);
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else
            continue;
        if (high < 0) {
            high = nibble;
            continue;
        }
        block[used++] = static_cast<u8>(high << 4 | nibble);
        high = -1;
        if (used == sizeof block) {
            out.append(block, used);
            used = 0;
        }
    }
    if (used) out.append(block, used);
}

// ---- Operating-system error texts

void StringBuffer::appendSystemErrorText(u32 code)
{
    checkGuard();
    const std::string text = lastErrorText(static_cast<int>(code));
    if (text.empty()) return;
    append(text.c_str());
    trimWhitespace();
}

void StringBuffer::appendLastErrorText()
{
    // The error code is fetched before any other work, as a later system call could replace it.
    appendSystemErrorText(static_cast<u32>(getLastError()));
}

void StringBuffer::split(char delimiter, ExtPtrArray& out, bool quotes, bool escapes) const
{
    // Argument order alone selects the overload: with the array first this reaches the scanning
    // split and not this function again.
    split(out, delimiter, quotes, escapes);
}

} // namespace varnock
