#pragma once
// ConvertWriter: the output writer of the conversion engine's hot loops.
//
// The loops write straight into the DataBuffer's block instead of appending byte by byte. The
// invariant: between room(k) and advance(j <= k) the k bytes at the returned pointer are the
// writer's to fill, and the buffer's own size is stale. So the size is set (commit) whenever the
// buffer is handed to anybody else, an error handler above all, and the pointers are taken back
// (reload) afterwards. The block grows by at least half when it must, so a conversion is linear.
// When memory runs out the writer discards everything written after that point (into a scratch
// block of its own) and failed() says so; the buffer keeps what was committed before.
//
// The fast runs of the loops work on blocks of at most kBlock source characters, each with one
// room() call for the block's worst-case output plus kSlack; blockStop gives a block's end.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>
#include <varnock/text/EncodingUtf8.h>

#include <cstring>

namespace varnock {

class ConvertWriter {
public:
    // The most a single room() call may ask for; the loops write in pieces of at most this.
    static constexpr u32 kMaxRoom = 8192;
    // Source characters (bytes or units) per block of a fast run.
    static constexpr u32 kBlock = 2048;
    // Room beyond a block's worst case, for a fixed-width store at its last character.
    static constexpr u32 kSlack = 4;

    // The end of the block that starts at i: at most kBlock characters, and reserve characters
    // before the end n of the input (i itself when fewer are left).
    static u32 blockStop(u32 i, u32 n, u32 reserve)
    {
        if (n < reserve || i >= n - reserve) return i;
        return i + (n - reserve - i < kBlock ? n - reserve - i : kBlock);
    }

    // Appends to buf, reserving room for about `expected` more bytes up front.
    ConvertWriter(DataBuffer& buf, u64 expected);
    ~ConvertWriter() { commit(); }
    ConvertWriter(const ConvertWriter&) = delete;
    ConvertWriter& operator=(const ConvertWriter&) = delete;

    // Room for k bytes (k at most kMaxRoom) at the returned pointer.
    u8* room(u32 k)
    {
        if (u32(m_end - m_p) < k) grow(k);
        return m_p;
    }
    void advance(u32 k) { m_p += k; }
    void put1(u8 a) { *room(1) = a, ++m_p; }
    void put2(u8 a, u8 b)
    {
        u8* p = room(2);
        p[0] = a;
        p[1] = b;
        m_p += 2;
    }
    // One UTF-16LE unit.
    void putUnit(u32 u) { put2(u8(u), u8(u >> 8)); }
    // One BMP unit decoded from a code page, as UTF-16LE or as UTF-8.
    template <bool ToUtf8> void putBmp(u32 u)
    {
        if (!ToUtf8) {
            putUnit(u);
        } else if (u < 0x80) {
            put1(u8(u));
        } else {
            u8* p = room(3);
            advance(u32(EncodingUtf8::encode(u, p)));
        }
    }
    // Sets the buffer's size to what was written; call before anybody else touches the buffer.
    void commit()
    {
        if (!m_discard) m_buf.setSize(u32(m_p - m_base));
    }
    // Takes the buffer back after somebody else appended to it.
    void reload()
    {
        if (!m_discard) load();
    }
    bool failed() const { return m_discard; }

private:
    void load()
    {
        m_base = m_buf.getData2();
        m_p = m_base + m_buf.getSize();
        m_end = m_base + m_buf.getCapacity();
    }
    void grow(u32 k);

    DataBuffer& m_buf;
    u8* m_base = nullptr;
    u8* m_p = nullptr;
    u8* m_end = nullptr;
    bool m_discard = false;
    u8 m_scratch[kMaxRoom];
};

} // namespace varnock
