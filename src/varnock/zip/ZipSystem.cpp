#include <varnock/zip/ZipSystem.h>

namespace varnock {

namespace {

// The registry's lookup: slots[hint] when its id matches, else the first match from the start,
// whose index goes into hint.
template <class T, class IdOf>
T* findWithHint(const OwnedPtrArray<T>& items, u32 id, int& hint, IdOf idOf)
{
    T* atHint = items.elementAt(hint);
    if (atHint != nullptr && idOf(*atHint) == id) return atHint;
    for (int i = 0; i < items.getSize(); ++i) {
        T* item = items.elementAt(i);
        if (item != nullptr && idOf(*item) == id) {
            hint = i;
            return item;
        }
    }
    return nullptr;
}

} // namespace

ZipSystem::ZipSystem() = default;

ZipSystem::~ZipSystem()
{
    // An archive object lets go of its entries as it goes, so they must still be there.
    m_zips.clear();
    m_entries.clear();
}

ClsZip2* ZipSystem::findById(u32 zipId, int& hint) const
{
    return findWithHint(m_zips, zipId, hint, [](const ClsZip2& z) { return z.getZipId(); });
}

ClsZipEntry2* ZipSystem::findEntryById(u32 entryId, int& hint) const
{
    return findWithHint(m_entries, entryId, hint,
                        [](const ClsZipEntry2& e) { return e.getEntryId(); });
}

int ZipSystem::registerZip(std::unique_ptr<ClsZip2>&& zip)
{
    if (!zip) return -1;
    int hint = 0;
    if (ClsZip2* known = findById(zip->getZipId(), hint)) {
        if (known == zip.get()) zip.release();
        return hint;
    }
    if (!m_zips.append(std::move(zip))) return -1;
    return m_zips.getSize() - 1;
}

int ZipSystem::registerEntry(std::unique_ptr<ClsZipEntry2>&& entry)
{
    if (!entry || !m_entries.append(std::move(entry))) return -1;
    return m_entries.getSize() - 1;
}

} // namespace varnock
