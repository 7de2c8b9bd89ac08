/*
 * Looks a path up by linear search and opens the file only on a miss; the pool keeps ownership, so
 * callers get a borrowed pointer.
 */
#include <varnock/foundation/MemoryDataPool.h>

#include <cstring>
#include <memory>

namespace varnock {

MemoryDataPool::MemoryDataPool() = default;

MemoryDataPool::~MemoryDataPool() = default;

MemoryData* MemoryDataPool::getFileData(const char* utf8Path, LogBase* log)
{
    if (utf8Path == nullptr) return nullptr;
    for (int i = 0; i < m_items.getSize(); ++i) {
        MemoryData* item = m_items.elementAt(i);
        if (item != nullptr && std::strcmp(item->getFilename(), utf8Path) == 0) return item;
    }
    auto item = std::make_unique<MemoryData>();
    if (!item->setFile(utf8Path, log)) return nullptr;
    MemoryData* added = item.get();
    // The raw pointer was taken first because the move empties item.
    return m_items.append(std::move(item)) ? added : nullptr;
}

} // namespace varnock
