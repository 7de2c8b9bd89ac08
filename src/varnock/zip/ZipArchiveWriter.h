#pragma once
// ZipArchiveWriter: turns an archive object's entry list into a whole archive on an Output: the
// local record and data of every entry in list order, then the central directory and the end
// record with the archive comment. Each entry writes its own records; the writer decides the
// order, the events, the progress and what a failed, excluded or aborted entry leaves.
//
// Design. Compressing is the cost of a write, and entries are independent, so file entries are
// compressed ahead by a small pool of worker threads, each into a memory buffer of its own, while
// the calling thread writes the buffers strictly in list order, fires every event, reports the
// progress and streams the entries that stay with it (members of the opened archive, entries of
// data in memory, and files larger than the memory budget). An entry's bytes do not depend on
// which thread made them, so the archive's bytes do not depend on the thread count.
//
// Invariants:
//   - a worker touches only the entry it took and its own buffer and log; the calling thread
//     reads an entry again only after its worker handed it back (under the pool's mutex);
//   - workers take entries in list order and reserve their size against the budget; the calling
//     thread consumes in the same order and releases the reservation, so the entry it waits for
//     is always either running or the next to start (nothing earlier holds budget);
//   - memory stays below the budget plus one pipeline per worker, whatever the archive's size.
//
// Limits of the format without Zip64: more than 65,535 central records, an archive comment of
// more than 65,535 bytes and offsets past 4 GiB are refused with a log text.

#include <varnock/platform/Types.h>

#include <vector>

namespace varnock {

class ClsZipEntry2;
class LogBase;
class Output;
class StringBuffer;
class ZipCallback;

class ZipArchiveWriter {
public:
    // Bytes of uncompressed content the workers may hold ahead of the writing thread.
    static constexpr u32 kMemoryBudget = 256u * 1024 * 1024;
    // Worker threads by default: the processors there are, at most this many.
    static constexpr unsigned kMaxThreads = 8;

    ZipArchiveWriter(const std::vector<ClsZipEntry2*>& entries, int oemCodePage, bool discardPaths);

    // The event interface (may be null).
    void setCallback(ZipCallback* callback) { m_callback = callback; }
    // Threads that compress (1: everything on the calling thread).
    void setThreads(unsigned threads) { m_threads = threads == 0 ? 1 : threads; }
    // The default: VARNOCK_ZIP_THREADS when it holds 1 to 64, else the processors, at most
    // kMaxThreads.
    static unsigned defaultThreads();

    // Writes the archive; the output's position must be 0. 0 on success (*allWritten false when
    // at least one entry could not be written and was left out); -1 on an abort, a failed output
    // or a limit of the format, logged.
    int write(Output& out, const StringBuffer& comment, LogBase& log, bool* allWritten);

private:
    struct Item;
    class Pool;

    // The first pass; false on an abort or a failure that ends the write.
    bool writeLocalRecords(std::vector<Item>& items, Output& out, u32& offset, LogBase& log,
                           bool* allWritten);
    bool writeCentralDirectory(std::vector<Item>& items, Output& out, u32& offset,
                               const StringBuffer& comment, LogBase& log);

    const std::vector<ClsZipEntry2*>& m_entries;
    int m_oemCodePage;
    bool m_discardPaths;
    ZipCallback* m_callback = nullptr;
    unsigned m_threads = 1;
};

} // namespace varnock
