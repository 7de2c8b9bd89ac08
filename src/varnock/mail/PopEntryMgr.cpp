#include <varnock/mail/PopEntryMgr.h>

#include <cstring>

namespace varnock {

void PopEntryMgr::clear()
{
    m_entries.clear();
    m_byNumber.clear();
    m_byUidl.clear();
}

void PopEntryMgr::index(PopEntry* entry, u32 position)
{
    if (entry->hasNumber()) m_byNumber.insert(static_cast<u32>(entry->getNumber()), position);
    if (entry->hasUidl()) m_byUidl.insert(entry->getUidlHash(), position);
}

PopEntry* PopEntryMgr::findByNum(int number) const
{
    bool found = false;
    const u32 at = m_byNumber.lookup(static_cast<u32>(number), &found);
    if (found) {
        PopEntry* e = entryAt(static_cast<int>(at));
        if (e && e->hasNumber() && e->getNumber() == number) return e;
    }
    for (int i = 0; i < count(); ++i) {
        PopEntry* e = entryAt(i);
        if (e->hasNumber() && e->getNumber() == number) return e;
    }
    return nullptr;
}

PopEntry* PopEntryMgr::findByUidl(const char* uidl) const
{
    if (!uidl || !*uidl) return nullptr;
    const u32 n = static_cast<u32>(std::strlen(uidl));
    const u32 hash = PopEntry::hashOf(uidl, n);
    bool found = false;
    const u32 at = m_byUidl.lookup(hash, &found);
    if (found) {
        PopEntry* e = entryAt(static_cast<int>(at));
        if (e && e->hasUidl() && e->getUidl().equals(uidl)) return e;
    }
    for (int i = 0; i < count(); ++i) {
        PopEntry* e = entryAt(i);
        if (e->hasUidl() && e->getUidlHash() == hash && e->getUidl().equals(uidl)) return e;
    }
    return nullptr;
}

PopEntry* PopEntryMgr::adopt(std::unique_ptr<PopEntry> entry)
{
    PopEntry* raw = entry.get();
    const u32 position = static_cast<u32>(count());
    if (!m_entries.append(std::move(entry))) return nullptr;
    index(raw, position);
    return raw;
}

PopEntry* PopEntryMgr::addWithUidl(int number, const char* uidl)
{
    std::unique_ptr<PopEntry> e(new PopEntry());
    e->setUidl(uidl);
    if (!e->hasUidl()) return nullptr;
    e->setNumber(number);
    return adopt(std::move(e));
}

PopEntry* PopEntryMgr::addWithSize(int number, u32 size)
{
    std::unique_ptr<PopEntry> e(new PopEntry());
    e->setNumber(number);
    e->setSize(size);
    return adopt(std::move(e));
}

void PopEntryMgr::updateSize(int number, u32 size)
{
    if (PopEntry* e = findByNum(number)) {
        e->setSize(size);
        return;
    }
    addWithSize(number, size);
}

void PopEntryMgr::updateUidl(int number, const char* uidl)
{
    if (!uidl || !*uidl) return;
    for (int i = 0; i < count(); ++i) {
        PopEntry* e = entryAt(i);
        if (e->hasNumber() && e->getNumber() == number) {
            e->setUidl(uidl);
            // The table keeps pointing at this entry under its new UIDL too.
            if (e->hasUidl()) m_byUidl.insert(e->getUidlHash(), static_cast<u32>(i));
            return;
        }
    }
    addWithUidl(number, uidl);
}

} // namespace varnock
