#pragma once
// MemoryDataPool: one MemoryData per file name, owned by the pool, so that every reader of one
// file shares one window on it.

#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/OwnedPtrArray.h>

namespace varnock {

class LogBase;

class MemoryDataPool {
public:
    MemoryDataPool();
    // Deletes every item.
    virtual ~MemoryDataPool();
    MemoryDataPool(const MemoryDataPool&) = delete;
    MemoryDataPool& operator=(const MemoryDataPool&) = delete;

    // The item whose file name equals utf8Path byte for byte; else a new item in file mode over
    // that file, added to the pool. Null (nothing added) when the file cannot be opened.
    MemoryData* getFileData(const char* utf8Path, LogBase* log);
    int getSize() const { return m_items.getSize(); }

private:
    OwnedPtrArray<MemoryData> m_items;
};

} // namespace varnock
