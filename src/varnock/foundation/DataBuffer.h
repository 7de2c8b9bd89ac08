#pragma once
// DataBuffer: the library's growable byte array (file contents, network data, cipher input and
// output, digests, byte arrays crossing the public boundary).
//
// Memory: the buffer either owns a malloc'ed block or borrows somebody else's memory. Borrowed
// memory is never freed or reallocated in place; a borrowed buffer that must grow copies its bytes
// into a block of its own first. A block handed out (getData2 + releaseData) or adopted
// (takeData/adoptData) is malloc/free memory.
//
// Growth: the reported capacity follows the buffer's own rule: an append that does not fit makes
// it size + max(appended length, 20000); appendExact and the padding make it exactly what is
// needed. The block underneath grows at least by half each time it must move, so building a large
// buffer through many appends costs linear time overall; the block is never smaller than the
// reported capacity, so a caller may write straight into getData2() up to getCapacity() bytes.
//
// Sizes are u32; an operation whose result would not fit (or whose memory cannot be had) changes
// nothing and returns false.
//
// Every copy, set and append accepts an argument that points into the buffer itself.
// A guard byte marks a live object; operations that change the contents or the memory check it and
// stop the process through corruptObjectTrap when it is gone.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

class StringBuffer;
class LogBase;

class DataBuffer {
public:
    // Empty buffer without a block.
    DataBuffer();
    // A zeroed block of the given capacity, size 0 (no block for 0).
    explicit DataBuffer(u32 capacity);
    // Takes ownership of a malloc'ed block of n bytes: size = capacity = n.
    DataBuffer(void* mallocBlock, u32 n);
    // A copy of the other's bytes in a block of the other's capacity.
    DataBuffer(const DataBuffer& other);
    // Takes the other's memory; the other is left empty.
    DataBuffer(DataBuffer&& other) noexcept;
    // copyFrom.
    DataBuffer& operator=(const DataBuffer& other);
    // takeBuffer.
    DataBuffer& operator=(DataBuffer&& other) noexcept;
    // Frees the memory unless it is borrowed.
    virtual ~DataBuffer();

    // ---- Access (no guard check)
    // Number of bytes in use.
    u32 getSize() const { return m_size; }
    // The reported size of the block (see the growth rule above).
    u32 getCapacity() const { return m_capacity; }
    // True while the memory belongs to somebody else.
    bool isBorrowed() const { return m_borrowed != 0; }
    // The data pointer; null when the buffer has no block.
    u8* getData2() { return m_data; }
    const u8* getData2() const { return m_data; }
    // Pointer to the byte at index; null without a block or when index is outside 0..size-1.
    u8* getDataAt(int index);
    const u8* getDataAt(int index) const;
    // The last byte; 0 when empty.
    u8 lastByte() const { return m_size ? m_data[m_size - 1] : 0; }
    // Never null: without a block a zeroed 4-byte block is allocated (capacity 4, size 0).
    // Checks the guard.
    u8* getDataSafe();

    // ---- Size and memory
    // Size 0; the block stays.
    void clear() { m_size = 0; }
    // Frees the memory (unless borrowed); size and capacity 0.
    void clearAndFree();
    // Drops up to n bytes from the end; returns the new size.
    u32 shorten(u32 n);
    // size = min(n, capacity); for use after bytes were written straight into the block.
    void setSize(u32 n);
    // Removes the first n bytes, moving the rest to the front; n >= size empties the buffer.
    void removeHead(u32 n);
    // Makes the capacity exactly n when it is smaller; false when memory cannot be had.
    bool ensureCapacity(u32 n);
    // Reallocates to size + 4 when the capacity is larger than that.
    void shrinkToFit();
    // Forgets the block without freeing it (data null, size and capacity 0), for a caller that has
    // taken ownership of getData2() (to be released with free) or that lent the memory.
    void releaseData();

    // ---- Filling (guard checked; false when the new size would not fit in u32)
    // Appends n bytes; a null pointer or n = 0 does nothing (true). Capacity on growth:
    // size + max(n, 20000).
    bool append(const void* bytes, u32 n);
    // Appends one byte; capacity on growth: size + 20000.
    bool appendChar(char c);
    // Appends n bytes; capacity on growth: exactly size + n.
    bool appendExact(const void* bytes, u32 n);
    // Appends the string's bytes, without a terminator; an empty string does nothing.
    bool appendStringBuffer(const StringBuffer& text);
    // Appends the other buffer's bytes (the buffer itself may be passed).
    bool appendBuffer(const DataBuffer& other);
    // Appends a NUL-terminated UTF-16 string with its 2-byte terminator, in the host's byte order
    // (little-endian on every supported platform); null appends two zero bytes.
    bool appendUtf16z(const char16_t* text);
    // Replaces the contents with a copy of n bytes in a block of exactly n bytes.
    bool setData(const void* bytes, u32 n);
    // Replaces the contents with a copy of the other's bytes, in a block of the other's capacity.
    bool copyFrom(const DataBuffer& other);
    // Frees the memory, then owns the caller's malloc'ed block: size = capacity = n.
    void takeData(void* mallocBlock, u32 n);
    // The same as takeData.
    void adoptData(void* mallocBlock, u32 n) { takeData(mallocBlock, n); }
    // Frees the memory, then refers to the caller's memory without owning it (size = capacity =
    // n). The memory must outlive the buffer or be released from it first. Memory inside this
    // buffer's own block is copied instead, since the block is about to be freed.
    void borrowData(u8* memory, u32 n);
    // Frees the memory, then takes src's block, size, capacity and borrowed flag; src is emptied.
    void takeBuffer(DataBuffer& src);
    // takeBuffer when src is not null, else clear.
    void takeBufferOrClear(DataBuffer* src);

    // ---- Inspecting and transforming
    // Every byte equal to from becomes to.
    void replaceChar(char from, char to);
    // Whether the byte occurs in the data.
    bool containsChar(char c) const;
    // True when no byte has its top bit set (true when empty).
    bool is7bit() const;
    // True when every byte at an odd offset is 0; false when empty.
    bool utf16HighBytesAllZero() const;
    // Keeps only the bytes at even offsets: UTF-16LE text below U+0100 becomes 8-bit. An odd final
    // byte is kept.
    void dropUtf16HighBytes();
    // Appends two upper-case hex digits per byte to out (out is not cleared).
    void toHexString(StringBuffer& out) const;

    // ---- Block padding to a multiple of 16 bytes
    // Scheme 0: n bytes of value n; 1: n - 1 random bytes, then n; 2: n random bytes; other
    // schemes add nothing. n is 1..16 (16 when the size is already a multiple of 16). Random bytes
    // come from the kernel's secure generator. False when the padded size would not fit.
    bool appendPadding(int scheme);
    // Scheme 0: removes the last n bytes when the last byte n is 1..16 and the buffer holds at
    // least n bytes, else nothing (the other pad bytes are not compared). Scheme 1: removes the
    // last n bytes, at most the whole buffer. Other schemes: nothing. An empty buffer is left
    // alone; compare the size before and after to detect bad padding.
    void removePadding(int scheme);

    // ---- Conversion and files, defined with the charset and file services
    // Clears out; when not empty, converts the bytes from UTF-16LE to UTF-8 and appends them.
    void utf16ToUtf8(StringBuffer& out) const;
    // Whole-file loads replace the contents; saves write the whole contents. A log may be null.
    bool loadFile(const char* ansiPath, LogBase* log);
    bool loadFileW(const char16_t* path, LogBase* log);
    bool loadFileUtf8(const char* utf8Path, LogBase* log);
    bool loadFileHeader(const char* ansiPath, int numBytes, LogBase* log);
    bool loadFileWithHeader(const char* ansiPath, DataBuffer& header, int maxHeaderLength,
                            LogBase* log);
    bool loadFileHeaderOnly(const char* ansiPath, int maxHeaderLength, LogBase* log);
    bool saveToFile(const char* ansiPath, LogBase* log) const;
    bool saveToFileUtf8(const char* utf8Path, LogBase* log) const;

    // Whether p lies inside the memory block the buffer holds (its whole allocation, not only the
    // used part): such a pointer is invalidated when the buffer grows.
    bool pointsIntoBlock(const void* p) const;

private:
    static constexpr u8 GUARD_ALIVE = 0xDB;
    static constexpr u32 APPEND_GROWTH = 20000;
    static constexpr u32 PAD_BLOCK = 16;

    void checkGuard() const;
    // Frees the memory unless borrowed; data null, size and capacity 0, not borrowed.
    void freeMemory();
    // Moves the contents into an owned block of at least newCapacity bytes (reported capacity
    // newCapacity); the block grows at least by half when it must move. Keeps the contents.
    bool reallocate(u32 newCapacity);
    // Makes room for n more bytes with the reported capacity the given rule asks for.
    bool reserveForAppend(u32 n, u32 minGrowth);
    bool appendWithGrowth(const void* bytes, u32 n, u32 minGrowth);

    u8 m_guard;
    u8 m_borrowed;
    u8* m_data;
    u32 m_size;
    // Reported capacity; m_allocated is the true size of the block (>= m_capacity).
    u32 m_capacity;
    size_t m_allocated;
};

} // namespace varnock
