/*
 * Owns archive and entry objects and turns their numeric ids into pointers. Archives are found by
 * hint or scan; entries sit in numbered slots, with one map from id to slot and one list of
 * vacated slots. Registering and dropping keep these in agreement, so an indexed id names a filled
 * slot. An entry pointer handed out is good only until that entry is dropped or the registry is
 * deleted.
 */
#include <varnock/zip/ZipSystem.h>

#include <new>

namespace varnock {

ZipSystem::ZipSystem() = default;

ZipSystem::~ZipSystem()
{
    // An archive object lets go of its entries as it goes, so they must still be there.
    m_zips.clear();
    m_entrySlots.clear();
}

ClsZip2* ZipSystem::findById(u32 zipId, int& hint) const
{
    ClsZip2* atHint = m_zips.elementAt(hint);
    if (atHint != nullptr && atHint->getZipId() == zipId) return atHint;
    for (int i = 0; i < m_zips.getSize(); ++i) {
        ClsZip2* zip = m_zips.elementAt(i);
        if (zip != nullptr && zip->getZipId() == zipId) {
            hint = i;
            return zip;
        }
    }
    return nullptr;
}

ClsZipEntry2* ZipSystem::findEntryById(u32 entryId, int& hint) const
{
    if (hint >= 0 && size_t(hint) < m_entrySlots.size()) {
        ClsZipEntry2* atHint = m_entrySlots[size_t(hint)].get();
        if (atHint != nullptr && atHint->getEntryId() == entryId) return atHint;
    }
    const auto found = m_slotOfEntry.find(entryId);
    if (found == m_slotOfEntry.end()) return nullptr;
    hint = found->second;
    return m_entrySlots[size_t(found->second)].get();
}

int ZipSystem::registerZip(std::unique_ptr<ClsZip2>&& zip)
{
    if (!zip) return -1;
    int hint = 0;
    if (ClsZip2* known = findById(zip->getZipId(), hint)) {
        // The array owns this object already; releasing the caller's pointer prevents a second
        // delete.
        if (known == zip.get()) zip.release();
        return hint;
    }
    if (!m_zips.append(std::move(zip))) return -1;
    return m_zips.getSize() - 1;
}

int ZipSystem::registerEntry(std::unique_ptr<ClsZipEntry2>&& entry)
{
    if (!entry) return -1;
    const bool reuse = !m_freeSlots.empty();
    int slot = -1;
    try {
        if (!reuse) m_entrySlots.emplace_back();
        slot = reuse ? m_freeSlots.back() : int(m_entrySlots.size()) - 1;
        // emplace adds nothing when the id is known. The new empty slot is then removed, and the
        // entry, not yet moved from, stays with the caller.
        if (!m_slotOfEntry.emplace(entry->getEntryId(), slot).second) {
            if (!reuse) m_entrySlots.pop_back();
            return -1;
        }
    } catch (const std::bad_alloc&) {
        // A slot still at -1 means that growing the vector threw, so there is no new slot to
        // remove.
        if (!reuse && slot >= 0) m_entrySlots.pop_back();
        return -1;
    }
    // The slot leaves the free list only after the index insertion has succeeded, so a failed
    // registration leaves it available.
    if (reuse) m_freeSlots.pop_back();
    m_entrySlots[size_t(slot)] = std::move(entry);
    return slot;
}

void ZipSystem::dropEntry(u32 entryId)
{
    const auto found = m_slotOfEntry.find(entryId);
    if (found == m_slotOfEntry.end()) return;
    const int slot = found->second;
    // The free list keeps room for every slot, so giving one back cannot fail.
    if (m_freeSlots.capacity() < m_entrySlots.size()) {
        try {
            m_freeSlots.reserve(m_entrySlots.capacity());
        } catch (const std::bad_alloc&) {
            // Without room the slot stays empty and unused; the entry goes all the same.
        }
    }
    m_slotOfEntry.erase(found);
    // Held in a local so that the entry is destroyed last, when its id and slot are already given
    // up and a lookup during its destructor would not find it.
    std::unique_ptr<ClsZipEntry2> gone = std::move(m_entrySlots[size_t(slot)]);
    if (m_freeSlots.size() < m_freeSlots.capacity()) m_freeSlots.push_back(slot);
    gone.reset();
}

} // namespace varnock
