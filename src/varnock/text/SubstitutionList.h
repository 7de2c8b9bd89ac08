#pragma once
// SubstitutionList: what the error actions wrote while a text was decoded into an intermediate
// form, kept out of band beside that text.
//
// A two-stage conversion decodes the source into UTF-16LE and encodes that into the target. What
// an error action writes for an unconvertible source character (default bytes, the character's own
// bytes, a text in the alternate page) belongs in the final output as it stands, not in the
// intermediate text, where it would be read as units. So each such piece is recorded with the
// offset of the intermediate byte it stands before, and the encode stage puts the pieces into the
// output when it reaches their offsets. The intermediate text stays a clean sequence of units,
// whatever the length of a piece. The ISO-2022 targets keep a second list of the same kind beside
// their carrier text.
//
// Pieces are added with rising (or equal) offsets and taken in that order.

#include <varnock/platform/Types.h>

#include <vector>

namespace varnock {

class SubstitutionList {
public:
    struct Entry {
        u32 offset; // the piece stands before this byte of the intermediate text
        u32 start;  // into bytes()
        u32 length;
    };
    static constexpr u32 kNone = 0xFFFFFFFFu;

    void clear()
    {
        m_entries.clear();
        m_bytes.clear();
        m_next = 0;
    }
    void add(u32 offset, const u8* bytes, u32 n)
    {
        m_entries.push_back(Entry{offset, u32(m_bytes.size()), n});
        m_bytes.insert(m_bytes.end(), bytes, bytes + n);
    }
    const std::vector<Entry>& entries() const { return m_entries; }
    const u8* bytesOf(const Entry& e) const { return m_bytes.data() + e.start; }

    // The offset of the next piece not yet taken; kNone when all were.
    u32 nextOffset() const { return m_next < m_entries.size() ? m_entries[m_next].offset : kNone; }
    // Takes the next piece when it stands at or before offset.
    const Entry* takeUpTo(u32 offset)
    {
        if (m_next >= m_entries.size() || m_entries[m_next].offset > offset) return nullptr;
        return &m_entries[m_next++];
    }

private:
    std::vector<Entry> m_entries;
    std::vector<u8> m_bytes;
    size_t m_next = 0;
};

} // namespace varnock
