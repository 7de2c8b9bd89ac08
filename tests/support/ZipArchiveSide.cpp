/*
 * Writes, reads, extracts and edits archives through ZipDn, with a new object per call, so that
 * calls share nothing but the files on disk. Success is an empty string, and a failure is a
 * message with the object's log; ourRead and ourWriteToMemory fill their results through pointers.
 * Passwords and archive settings are applied before the tree is added or an archive opened,
 * whereas method and level are set on entries once these exist. An edit opens the archive, changes
 * its list of entries and writes it again.
 */
#include "support/ZipArchiveSide.h"

#include "support/BufferText.h"
#include "support/TestEnv.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>

#include <memory>

namespace varnock_test {

using namespace varnock;

namespace {

std::string failedWith(const std::string& what, const std::string& log)
{
    // The newline makes the result non-empty whatever what and log hold, so a failure cannot be
    // taken for the empty success string.
    return what + "\n" + log;
}

std::string logOf(ZipDn& zip)
{
    XString log;
    zip.GetLogText(log, false);
    return log.getUtf8();
}

void applySettings(ZipDn& zip, const ZipSettings& s)
{
    XString password = xstr(s.password), comment = xstr(s.comment);
    zip.SetPassword(password);
    zip.put_PasswordProtect(s.traditional);
    // A nonzero aesBits, for example 256, selects 4 and is passed on as the key length; zero
    // selects 0 and leaves the length alone.
    zip.put_Encryption(s.aesBits ? 4 : 0);
    if (s.aesBits) zip.put_EncryptKeyLength(s.aesBits);
    zip.put_Comment(comment);
}

// Every entry's method and level.
void applyEntrySettings(ZipDn& zip, const ZipSettings& s)
{
    // NextEntry() is evaluated on the current entry before reset deletes it, so the step is valid;
    // a null entry ends the loop.
    for (std::unique_ptr<ZipEntryDn> e(zip.FirstEntry()); e; e.reset(e->NextEntry())) {
        e->put_CompressionMethod(s.method);
        // A negative level keeps the entry's own.
        if (s.level >= 0) e->put_CompressionLevel(s.level);
    }
}

// The tree's directories and files, found on disk under the stage by a recursive scan.
std::string addTree(ZipDn& zip, const ZipSettings& s, const std::string& stage)
{
    XString from = xstr(stage), pattern = xstr("*");
    zip.put_AppendFromDir(from);
    int count = 0;
    if (!zip.AppendFiles(pattern, true, nullptr, count))
        return failedWith("cannot add the tree", logOf(zip));
    // Comes after the scan, since the settings go to the entries that it has just added.
    applyEntrySettings(zip, s);
    return "";
}

std::string openArchive(ZipDn& zip, const std::string& path)
{
    XString file = xstr(path);
    return zip.OpenZip(file) ? "" : failedWith("cannot open the archive", logOf(zip));
}

std::string writeArchive(ZipDn& zip)
{
    return zip.WriteZip(nullptr) ? "" : failedWith("the write failed", logOf(zip));
}

std::string openWithOptions(ZipDn& zip, const std::string& path, const ZipReadOptions& options)
{
    XString password = xstr(options.password);
    zip.SetPassword(password);
    if (options.utf8Names) zip.put_OemCodePage(codepage::kUtf8);
    bool opened;
    if (options.fromMemory) {
        const std::string bytes = readFileBytes(path);
        opened = zip.OpenFromMemory(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
    } else {
        XString file = xstr(path);
        opened = zip.OpenZip(file);
    }
    return opened ? "" : failedWith("cannot open the archive", logOf(zip));
}

} // namespace

std::string ourWrite(const ZipSettings& settings, const std::string& stage, const std::string& path)
{
    ZipDn zip;
    XString file = xstr(path);
    // Gives the archive its path, as WriteZip is passed none; ourWriteToMemory writes to a buffer
    // and does without this call.
    zip.NewZip(file);
    applySettings(zip, settings);
    if (std::string why = addTree(zip, settings, stage); !why.empty()) return why;
    return writeArchive(zip);
}

std::string ourWriteToMemory(const ZipSettings& settings, const std::string& stage,
                             std::string* bytes)
{
    ZipDn zip;
    applySettings(zip, settings);
    if (std::string why = addTree(zip, settings, stage); !why.empty()) return why;
    DataBuffer out;
    if (!zip.WriteToMemory(out)) return failedWith("the write failed", logOf(zip));
    *bytes = bytesOf(out);
    return "";
}

std::string ourRead(const std::string& path, const ZipReadOptions& options, ZipTree* tree,
                    std::string* comment)
{
    ZipDn zip;
    if (std::string why = openWithOptions(zip, path, options); !why.empty()) return why;
    XString commentText;
    zip.get_Comment(commentText);
    *comment = commentText.getUtf8();
    for (std::unique_ptr<ZipEntryDn> e(zip.FirstEntry()); e; e.reset(e->NextEntry())) {
        XString name;
        e->get_FileName(name);
        std::string n = name.getUtf8();
        for (char& c : n)
            if (c == '\\') c = '/';
        if (e->get_IsDirectory()) {
            if (!n.empty() && n.back() == '/') n.pop_back();
            // Done for each directory entry, without a look at whether files lie below it.
            tree->emptyDirs.insert(n);
            continue;
        }
        DataBuffer content;
        if (!e->Inflate(content)) return failedWith("cannot inflate \"" + n + "\"", logOf(zip));
        // When two entries share a name, the later one's bytes win.
        tree->files[n] = bytesOf(content);
    }
    return "";
}

std::string ourExtract(const std::string& path, const ZipReadOptions& options,
                       const std::string& outDir)
{
    ZipDn zip;
    if (std::string why = openWithOptions(zip, path, options); !why.empty()) return why;
    XString dir = xstr(outDir);
    // Only a negative result is a failure, so 0 passes.
    if (zip.Unzip(dir, nullptr) < 0) return failedWith("the unzip failed", logOf(zip));
    return "";
}

std::string ourAppend(const std::string& archive, const std::string& name,
                      const std::string& filePath, const ZipSettings& settings)
{
    ZipDn zip;
    applySettings(zip, settings);
    if (std::string why = openArchive(zip, archive); !why.empty()) return why;
    XString member = xstr(name);
    std::unique_ptr<ZipEntryDn> added(zip.AppendData(member, bufferOf(readFileBytes(filePath))));
    if (!added) return failedWith("cannot add \"" + name + "\"", logOf(zip));
    // Only the new member gets the method and level; those already in the archive are not touched
    // here.
    added->put_CompressionMethod(settings.method);
    if (settings.level >= 0) added->put_CompressionLevel(settings.level);
    return writeArchive(zip);
}

std::string ourDelete(const std::string& archive, const std::string& name,
                      const ZipSettings& settings)
{
    ZipDn zip;
    applySettings(zip, settings);
    if (std::string why = openArchive(zip, archive); !why.empty()) return why;
    XString member = xstr(name);
    // The pointer owns the entry object until the write is over; being declared after zip, it is
    // destroyed before it.
    std::unique_ptr<ZipEntryDn> victim(zip.GetEntryByName(member));
    if (!victim) return failedWith("no member \"" + name + "\"", logOf(zip));
    if (!zip.DeleteEntry(victim.get())) return failedWith("cannot delete", logOf(zip));
    return writeArchive(zip);
}

} // namespace varnock_test
