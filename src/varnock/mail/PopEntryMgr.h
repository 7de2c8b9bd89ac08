#pragma once
// PopEntryMgr: the POP3 session cache's entries, one per server message, in the order they were
// added, with two lookup tables (message number -> index, CRC-32 of the UIDL -> index). A table
// hit is checked against the entry (number, or exact UIDL text) and a miss falls back to a scan,
// so a collision or a stale slot never returns the wrong message.

#include <varnock/foundation/HashTable.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/mail/PopEntry.h>

namespace varnock {

class PopEntryMgr {
public:
    PopEntryMgr() = default;
    PopEntryMgr(const PopEntryMgr&) = delete;
    PopEntryMgr& operator=(const PopEntryMgr&) = delete;

    // Deletes every entry and empties both tables.
    void clear();
    int count() const { return m_entries.getSize(); }
    // Borrowed; null outside the list.
    PopEntry* entryAt(int index) const { return m_entries.elementAt(index); }

    PopEntry* findByNum(int number) const;
    // Exact (case-sensitive) match; null for an empty text.
    PopEntry* findByUidl(const char* uidl) const;

    // A new entry with number and UIDL (nothing for an empty UIDL).
    PopEntry* addWithUidl(int number, const char* uidl);
    // A new entry with number and size.
    PopEntry* addWithSize(int number, u32 size);
    // Sets the size of the entry with that number, or adds one.
    void updateSize(int number, u32 size);
    // Sets the UIDL of the entry with that number, or adds one (nothing for an empty UIDL).
    void updateUidl(int number, const char* uidl);
    // Adds an entry made elsewhere (taken over), entered in both tables.
    PopEntry* adopt(std::unique_ptr<PopEntry> entry);

private:
    void index(PopEntry* entry, u32 position);

    OwnedPtrArray<PopEntry> m_entries;
    HashTable m_byNumber;
    HashTable m_byUidl;
};

} // namespace varnock
