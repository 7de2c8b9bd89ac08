#pragma once
// ZipSystem: the registry that owns the archive object of one public Zip and the entry objects
// made for it (added, read from an archive, or made by appending another archive), also those
// deleted from the archive's list. The facades hold numeric ids and a reference to the registry
// instead of pointers and resolve every call through it, so an entry handle stays usable after
// its Zip object is gone, and an entry removed from the archive stays a valid (if cleared) object.
// Releasing the last reference deletes the registry and every object it owns.
//
// Entries of a closed or reopened archive are dropped (ClsZip2::clearArchive): the registry
// deletes them, and their handles no longer resolve, as handles of a registry that lost an
// object never did. Keeping them (cleared) would make a registry that is reopened again and
// again grow without end.
//
// Lookups cost constant time: an entry keeps the slot it was registered in for its whole life
// (the slot of a dropped entry is given to a later one), and an index from id to slot answers
// when the caller's hint does not name the slot.
//
// A registry and its objects are used by one thread at a time; the two id counters behind the
// objects are atomic.

#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/RefCountedObject.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace varnock {

class ZipSystem : public RefCountedObject {
public:
    // No references yet; the first owner calls addRef.
    ZipSystem();
    // Deletes the archive objects, then every entry object.
    ~ZipSystem() override;
    ZipSystem(const ZipSystem&) = delete;
    ZipSystem& operator=(const ZipSystem&) = delete;

    // One more facade holds the registry.
    void addRef() { incRefCount(); }
    // One facade lets go: the count drops (a count of 0 stays 0); when it was exactly 1 the
    // registry deletes itself and every object it owns, and the caller must not touch it again.
    void release() { decRefCount(); }

    // The archive object with the id: zips[hint] when its id matches, else the first match of a
    // scan from the start, whose index is stored into hint. Null when no object has the id (an
    // out-of-range hint is simply a miss).
    ClsZip2* findById(u32 zipId, int& hint) const;
    // The entry object with the id: the one in slot hint when its id matches, else the one the
    // index names, whose slot is stored into hint. Null when no registered entry has the id.
    ClsZipEntry2* findEntryById(u32 entryId, int& hint) const;

    // Takes over the archive object and returns its index. When an object with the same id is
    // registered already, its index is returned and nothing is added: the registry keeps owning
    // the registered object (zip is released when it points to that object, and otherwise left
    // with the caller). -1 when the array cannot grow (the object stays with the caller).
    int registerZip(std::unique_ptr<ClsZip2>&& zip);
    // Takes over the entry object and returns its slot. -1 when the registry cannot grow or an
    // entry with the same id is registered already (the object stays with the caller).
    int registerEntry(std::unique_ptr<ClsZipEntry2>&& entry);
    // Deletes the entry with the id, if registered; its handles resolve to nothing afterwards.
    void dropEntry(u32 entryId);

    int getNumZips() const { return m_zips.getSize(); }
    // The entries registered now (dropped ones no longer count).
    int getNumEntries() const { return int(m_slotOfEntry.size()); }

private:
    OwnedPtrArray<ClsZip2> m_zips;
    std::vector<std::unique_ptr<ClsZipEntry2>> m_entrySlots;
    // Empty slots, for the next registrations.
    std::vector<int> m_freeSlots;
    std::unordered_map<u32, int> m_slotOfEntry;
};

} // namespace varnock
