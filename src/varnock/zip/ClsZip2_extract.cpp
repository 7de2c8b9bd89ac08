// The archive object's Extract and Unzip operations: every listed entry, or those matching a
// pattern or newer than the files on disk, written beneath a target directory.
//
// The target is opened once and every entry is written beneath it through BeneathDirectory, by
// names the entry checks itself; the process's current directory is never changed. A failed
// entry does not stop the others.
//
// Members of the opened archive are decoded ahead by worker threads (ZipExtractPool) unless the
// order could change the outcome (two members under one name, a file named like a directory
// another member needs). Whatever the threads, this thread takes the members in list order:
// it puts each file under its name, logs, counts and reports it, and fires every event, so the
// tree, the result and the log are those of an extraction in order.

#include <varnock/zip/ClsZip2.h>

#include <varnock/foundation/DeferredLog.h>

#include <varnock/foundation/DirectoryPath.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/BeneathDirectory.h>
#include <varnock/platform/LastError.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipArchiveWriter.h>
#include <varnock/zip/ZipCallback.h>
#include <varnock/zip/ZipExtractPool.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace varnock {

namespace {

// AbortCheck is asked before every this many listed entries in the first pass.
constexpr int kAbortCheckEvery = 50;

// Asks the application whether to stop; logs the abort.
bool abortedByApplication(ZipCallback* callback, LogBase& log)
{
    if (callback == nullptr) return false;
    bool abort = false;
    callback->AbortCheck(&abort);
    if (abort) log.logError("Unzip aborted by application");
    return abort;
}

// The password verifier that archives written under the library's own ciphers carry in their
// comment, checked with the archive's present password before anything is written.
bool verifierAllows(const ClsZip2& zip, LogBase& log)
{
    const StringBuffer& comment = zip.getComment();
    if (!comment.beginsWith(ClsZip2::kEncryptionNotice) &&
        !comment.beginsWith(ClsZip2::kCommentMarker))
        return true;
    const StringBuffer& password = zip.getOutputCryptParams().password;
    if (password.getSize() == 0) {
        log.logError("This Zip is encrypted and requires a password.");
        return false;
    }
    switch (ClsZip2::checkCommentPassword(comment, password.getString(),
                                          u32(zip.get_EncryptKeyLength()))) {
    case ClsZip2::kVerifierMalformed:
        log.logError("Invalid Zip file comment.");
        return false;
    case ClsZip2::kVerifierWrongPassword:
        log.logError("Invalid password (5)");
        return false;
    default:
        return true;
    }
}

bool nameMatches(const ClsZipEntry2& entry, const char* pattern)
{
    if (pattern == nullptr) return true;
    StringBuffer name;
    entry.getFileName(name);
    return wildcardMatch(name.getString(), pattern, false);
}

// Whether the entries come out the same in any order: no two of them are written under the
// same name, and no file's name is a directory that another entry needs (file "a" and entry
// "a/b"), with the names resolved as the entries resolve them for writing. An entry whose name
// is refused, or a directory that is not made (with into), touches nothing.
bool orderFree(const std::vector<ClsZipEntry2*>& entries, bool into)
{
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> directories;
    std::unordered_set<std::string> needed;
    std::vector<std::string> parts;
    LogNull quiet;
    for (const ClsZipEntry2* e : entries) {
        const bool directory = e->isDirectory();
        if ((directory && into) || !e->getTargetComponents(into, parts, quiet)) continue;
        std::string path;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                needed.insert(path);
                path += '/';
            }
            path += parts[i];
        }
        if (directory)
            directories.insert(path);
        else if (!files.insert(path).second)
            return false;
    }
    for (const std::string& f : files)
        if (directories.count(f) != 0 || needed.count(f) != 0) return false;
    return true;
}

// The entries the second pass extracts, in list order.
std::vector<ClsZipEntry2*> selectedEntries(const ClsZip2& zip, const char* pattern)
{
    std::vector<ClsZipEntry2*> selected;
    for (int i = 0; i < zip.get_NumEntries(); ++i) {
        ClsZipEntry2* entry = zip.getEntryAt(i);
        if (entry == nullptr || entry->isCleared() || entry->isExcluded()) continue;
        if (!nameMatches(*entry, pattern)) continue;
        selected.push_back(entry);
    }
    return selected;
}

// Waits for a member a worker stages and puts its file under its name; the member's result.
bool finishStaged(ZipExtractPool::Member& member, ZipExtractPool& workers, BeneathDirectory& target,
                  bool into, ProgressMonitor& monitor, const char* tempDir, MemoryDataPool& pool)
{
    // The member's progress reaches the monitor while it is the current one, as it would in
    // order, so a percent handler's abort interrupts the same member whatever the threads.
    u32 reported = 0;
    auto report = [&](bool heartbeat) {
        const u32 now = member.counter->getAmountConsumed();
        if (now > reported) {
            bool abort = false;
            monitor.consumeProgress(now - reported, &abort);
            reported = now;
        } else if (heartbeat) {
            monitor.abortCheck();
        }
        return monitor.isAborted();
    };
    workers.waitFor(
        member, [&] { return report(true); }, pool);
    if (!report(false)) return member.ok && ClsZipEntry2::commitStaged(member.staged, member.log);
    // An abort came while the member was the current one. In order, it would have reached the
    // member's decoding and stopped it there; whatever its worker made is dropped and the member
    // runs again here against a stopped monitor, which fails it as that decoding would.
    workers.stop();
    member.staged.file.discard();
    member.log.clearLog();
    ProgressMonitor stopped(nullptr, 0xFFFFFFFFu);
    stopped.requestAbort();
    return member.entry->unzip(target, into, member.log, &stopped, tempDir, &pool);
}

// After the loop stopped before the end: the pending files of the members it did not reach go,
// and so do the directories their workers made (deepest first, each only when it is empty and
// no member that was reached needs it), as an extraction in order would not have made them.
void undoUnreached(std::vector<ZipExtractPool::Member>& members, size_t reached,
                   BeneathDirectory& target, bool into)
{
    std::unordered_set<std::string> kept;
    std::vector<std::string> parts;
    LogNull quiet;
    for (size_t i = 0; i < reached; ++i) {
        if (!members[i].entry->getTargetComponents(into, parts, quiet)) continue;
        std::string path;
        for (const std::string& p : parts) {
            path += '/';
            path += p;
            kept.insert(path);
        }
    }
    struct Made {
        size_t depth;
        size_t member;
    };
    std::vector<Made> made;
    for (size_t i = reached; i < members.size(); ++i) {
        members[i].staged.file.discard();
        for (size_t depth : members[i].staged.madeDirectories)
            made.push_back({depth, i});
    }
    std::stable_sort(made.begin(), made.end(),
                     [](const Made& a, const Made& b) { return a.depth > b.depth; });
    for (const Made& m : made) {
        const std::vector<std::string>& p = members[m.member].staged.parts;
        std::string path;
        for (size_t i = 0; i < m.depth; ++i) {
            path += '/';
            path += p[i];
        }
        if (kept.count(path) == 0) target.removeEmptyDirectory(p, m.depth);
    }
}

} // namespace

bool ClsZip2::unzipEntries(BeneathDirectory& target, bool into, const char* pattern, bool newerOnly,
                           ZipCallback* callback, int& count, MemoryDataPool& pool)
{
    LogBase& log = *getLog();
    count = 0;
    if (abortedByApplication(callback, log)) return false;

    u64 total = 0;
    for (int i = 0; i < get_NumEntries(); ++i) {
        ClsZipEntry2* entry = getEntryAt(i);
        if (entry == nullptr || entry->isCleared()) continue;
        if (i % kAbortCheckEvery == 0 && abortedByApplication(callback, log)) return false;
        entry->setExcluded(false);
        if (newerOnly && !entry->isNewerThanTarget(target, into)) {
            entry->setExcluded(true);
            continue;
        }
        if (!nameMatches(*entry, pattern)) continue;
        if (entry->isDirectory()) continue;
        if (callback != nullptr) {
            StringBuffer name;
            entry->getFileName(name);
            bool exclude = false;
            callback->setWritingZip(false);
            callback->ToBeUnzipped(name.getString(), entry->getCompressedLength(),
                                   entry->getUncompressedLength(), &exclude);
            if (exclude) entry->setExcluded(true);
        }
        if (!entry->isExcluded()) total += entry->getUncompressedLength();
    }

    // Progress counts in 32 bits; a larger total only makes the percent reports coarser.
    ProgressMonitor monitor(callback, total > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(total));
    const char* tempDir = getTempDir().getSize() > 0 ? getTempDir().getString() : nullptr;
    const std::vector<ClsZipEntry2*> selected = selectedEntries(*this, pattern);
    std::vector<ZipExtractPool::Member> members(selected.size());
    {
        const bool parallel = ZipArchiveWriter::defaultThreads() > 1 && orderFree(selected, into);
        for (size_t i = 0; i < selected.size(); ++i) {
            members[i].entry = selected[i];
            members[i].ahead = parallel && selected[i]->getEntryType() == ClsZipEntry2::kMapped &&
                               !selected[i]->isDirectory();
        }
    }
    std::unique_ptr<ZipExtractPool> workers;
    if (std::count_if(members.begin(), members.end(),
                      [](const ZipExtractPool::Member& m) { return m.ahead; }) > 1) {
        workers = std::make_unique<ZipExtractPool>(members, target, into, tempDir);
        workers->start(ZipArchiveWriter::defaultThreads());
    }
    bool ok = true;
    int failures = 0;
    size_t reached = 0;
    for (ZipExtractPool::Member& member : members) {
        ++reached;
        ClsZipEntry2* entry = member.entry;
        DeferredLog ownLog;
        DeferredLog& entryLog = member.ahead && workers ? member.log : ownLog;
        const bool entryOk =
            member.ahead && workers
                ? finishStaged(member, *workers, target, into, monitor, tempDir, pool)
                : entry->unzip(target, into, entryLog, &monitor, tempDir, &pool);
        // The first failure is logged in full; each later one in a line of its own, since they
        // mostly fail alike (a wrong password fails every entry it protects).
        if (entryOk || failures == 0) {
            entryLog.replayInto(log);
        } else {
            StringBuffer line("Also not extracted: ");
            StringBuffer name;
            entry->getFileName(name);
            line.append(name.getString());
            if (*entryLog.firstError() != '\0') {
                line.append(" (");
                line.append(entryLog.firstError());
                line.append(")");
            }
            log.logError(line.getString());
        }
        if (member.ahead && workers) workers->release(member);
        if (!entryOk) {
            ++failures;
            ok = false;
        } else {
            ++count;
            if (callback != nullptr) {
                StringBuffer name;
                entry->getFileName(name);
                bool abort = false;
                callback->FileUnzipped(name.getString(), entry->getCompressedLength(),
                                       entry->getUncompressedLength(), &abort);
                if (abort) break;
            }
        }
        if (monitor.isAborted()) break;
    }
    // The workers end before the members they hold go; a pending file of a member that was not
    // reached is removed with it.
    if (workers) {
        workers.reset();
        if (reached < members.size()) undoUnreached(members, reached, target, into);
    }
    if (!monitor.isAborted()) monitor.consumeRemaining();
    return ok;
}

bool ClsZip2::extractArchive(const char* utf8Dir, const char* pattern, bool newerOnly, bool into,
                             ZipCallback* callback, int& count)
{
    LogBase& log = *getLog();
    count = 0;
    if (!verifierAllows(*this, log)) return false;
    const char* dir = (utf8Dir && *utf8Dir) ? utf8Dir : ".";
    BeneathDirectory target;
    const bool current = std::string(dir) == ".";
    if ((!current && !createDirectoryPath(dir, &log)) || !target.open(dir)) {
        log.logData("directory", dir);
        if (!target.isOpen())
            log.logError(("System error: " + lastErrorText(getLastError())).c_str());
        log.logError("Cannot set current directory");
        return false;
    }
    if (get_NumEntries() == 0)
        log.logInfo("The archive object holds no entries (no archive was opened or made, or it "
                    "is empty): nothing was unzipped.");
    MemoryDataPool pool;
    if (unzipEntries(target, into, pattern, newerOnly, callback, count, pool)) return true;
    log.logError("Not all files extracted successfully.");
    return false;
}

// ---- The public forms

int ClsZip2::runExtractForm(const char* context, bool newerOnly, bool into, XString& dir,
                            XString* pattern, ZipCallback* callback)
{
    CallFrame frame(*this, context);
    return frame.run(-1, [&] {
        if (callback) callback->UnzipBegin();
        int count = 0;
        const bool ok = extractArchive(dir.getUtf8(), pattern ? pattern->getUtf8() : nullptr,
                                       newerOnly, into, callback, count);
        if (callback) callback->UnzipEnd();
        return ok ? count : -1;
    });
}

bool ClsZip2::Extract(XString& dir, ZipCallback* callback)
{
    return runExtractForm("Extract", false, false, dir, nullptr, callback) >= 0;
}

bool ClsZip2::ExtractNewer(XString& dir, ZipCallback* callback)
{
    return runExtractForm("ExtractNewer", true, false, dir, nullptr, callback) >= 0;
}

bool ClsZip2::ExtractInto(XString& dir, ZipCallback* callback)
{
    return runExtractForm("UnzipInto", false, true, dir, nullptr, callback) >= 0;
}

bool ClsZip2::ExtractMatching(XString& dir, XString& pattern, ZipCallback* callback)
{
    return runExtractForm("ExtractMatching", false, false, dir, &pattern, callback) >= 0;
}

int ClsZip2::Unzip(XString& dir, ZipCallback* callback)
{
    return runExtractForm("Unzip", false, false, dir, nullptr, callback);
}

int ClsZip2::UnzipNewer(XString& dir, ZipCallback* callback)
{
    return runExtractForm("UnzipNewer", true, false, dir, nullptr, callback);
}

int ClsZip2::UnzipInto(XString& dir, ZipCallback* callback)
{
    return runExtractForm("UnzipInto", false, true, dir, nullptr, callback);
}

int ClsZip2::UnzipMatching(XString& dir, XString& pattern, bool, ZipCallback* callback)
{
    return runExtractForm("UnzipMatching", false, false, dir, &pattern, callback);
}

int ClsZip2::UnzipMatchingInto(XString& dir, XString& pattern, bool, ZipCallback* callback)
{
    return runExtractForm("UnzipMatchingInto", false, true, dir, &pattern, callback);
}

} // namespace varnock
