#include "support/ZipArchiveSide.h"

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include "support/ZipEntryHarness.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>
#include <varnock/zip/ZipMemberDecoder.h>
#include <varnock/zip/ZipSystem.h>
#include <varnock/zip/ZipWalk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace varnock_test {

using namespace varnock;

namespace {

void applySettings(ClsZip2& zip, const ZipSettings& s)
{
    XString password = xstr(s.password), comment = xstr(s.comment);
    zip.SetPassword(password);
    zip.put_PasswordProtect(s.traditional);
    zip.put_Encryption(s.aesBits ? 4 : 0);
    if (s.aesBits) zip.put_EncryptKeyLength(s.aesBits);
    zip.put_Comment(comment);
}

void applyEntrySettings(ClsZipEntry2& e, const ZipSettings& s)
{
    e.setCompressionMethod(s.method);
    if (s.level >= 0) e.setCompressionLevel(s.level);
}

void addTree(ZipEntryHarness& h, const ZipTree& tree, const ZipSettings& s,
             const std::string& stage)
{
    for (const std::string& d : tree.allDirs())
        applyEntrySettings(h.addFile(d, stage + "/" + d), s);
    for (const auto& f : tree.files)
        applyEntrySettings(h.addFile(f.first, stage + "/" + f.first), s);
}

std::string failedWith(const std::string& what, const std::string& log)
{
    return what + "\n" + log;
}

std::string logOf(ZipDn& zip)
{
    XString log;
    zip.GetLogText(log, false);
    return log.getUtf8();
}

// Writes the harness's entries over the archive at path (through a new file renamed over it, as
// the entries may read from the old one).
std::string replaceArchive(ZipEntryHarness& h, const std::string& path)
{
    const std::string temp = path + ".new";
    if (!h.writeTo(temp)) return failedWith("the write failed", h.logText());
    if (std::rename(temp.c_str(), path.c_str()) != 0) return "cannot rename the new archive";
    return "";
}

} // namespace

std::string ourWrite(const ZipTree& tree, const ZipSettings& settings, const std::string& stage,
                     const std::string& path)
{
    ZipEntryHarness h;
    applySettings(h.zip(), settings);
    addTree(h, tree, settings, stage);
    if (!h.writeTo(path)) return failedWith("the write failed", h.logText());
    return "";
}

std::string ourWriteToMemory(const ZipTree& tree, const ZipSettings& settings,
                             const std::string& stage, std::string* bytes)
{
    ZipEntryHarness h;
    applySettings(h.zip(), settings);
    addTree(h, tree, settings, stage);
    if (!h.writeToBytes(*bytes)) return failedWith("the write failed", h.logText());
    return "";
}

std::string ourRead(const std::string& path, const ZipReadOptions& options, ZipTree* tree,
                    std::string* comment)
{
    std::unique_ptr<ZipDn> zip(ZipDn::CreateZipDn());
    if (!zip) return "no archive object";
    XString password = xstr(options.password);
    zip->SetPassword(password);
    if (options.utf8Names) zip->put_OemCodePage(codepage::kUtf8);
    bool opened;
    if (options.fromMemory) {
        const std::string bytes = readFileBytes(path);
        opened = zip->OpenFromMemory(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
    } else {
        XString file = xstr(path);
        opened = zip->OpenZip(file);
    }
    if (!opened) return failedWith("cannot open the archive", logOf(*zip));
    XString commentText;
    zip->get_Comment(commentText);
    *comment = commentText.getUtf8();
    for (std::unique_ptr<ZipEntryDn> e(zip->FirstEntry()); e; e.reset(e->NextEntry())) {
        XString name;
        e->get_FileName(name);
        std::string n = name.getUtf8();
        for (char& c : n)
            if (c == '\\') c = '/';
        if (e->get_IsDirectory()) {
            if (!n.empty() && n.back() == '/') n.pop_back();
            tree->emptyDirs.insert(n);
            continue;
        }
        DataBuffer content;
        if (!e->Inflate(content)) return failedWith("cannot inflate \"" + n + "\"", logOf(*zip));
        tree->files[n] = bytesOf(content);
    }
    return "";
}

std::string ourExtract(const std::string& path, const ZipReadOptions& options,
                       const std::string& outDir)
{
    ZipEntryHarness h;
    XString password = xstr(options.password);
    h.zip().SetPassword(password);
    if (options.utf8Names) h.zip().put_OemCodePage(codepage::kUtf8);
    const bool opened = options.fromMemory ? h.openBytes(readFileBytes(path)) : h.openFile(path);
    if (!opened) return failedWith("cannot open the archive", h.logText());
    MemoryDataPool pool;
    LogBase& log = *h.zip().getLog();
    MemoryData* archive = h.zip().getArchiveData(&pool, log);
    if (archive == nullptr) return failedWith("no archive data", h.logText());
    std::filesystem::create_directories(outDir);
    for (ClsZipEntry2* e : h.entries()) {
        StringBuffer name;
        e->getFileNameUtf8(name);
        const std::string target = outDir + "/" + name.getString();
        if (e->isDirectory()) {
            std::filesystem::create_directories(target);
            continue;
        }
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::unique_ptr<OutputFile> out(OutputFile::createOutputFile(target.c_str(), &log));
        if (!out ||
            !ZipMemberDecoder::decode(*e->getWalkEntry(), *archive, h.zip().getSourcePassword(),
                                      nullptr, *out, nullptr, log))
            return failedWith(std::string("cannot extract \"") + name.getString() + "\"",
                              h.logText());
    }
    return "";
}

std::string ourAppend(const std::string& archive, const std::string& name,
                      const std::string& filePath, const ZipSettings& settings)
{
    ZipEntryHarness h;
    applySettings(h.zip(), settings);
    if (!h.openFile(archive)) return failedWith("cannot open the archive", h.logText());
    applyEntrySettings(h.addFile(name, filePath), settings);
    return replaceArchive(h, archive);
}

std::string ourDelete(const std::string& archive, const std::string& name,
                      const ZipSettings& settings)
{
    ZipEntryHarness h;
    applySettings(h.zip(), settings);
    if (!h.openFile(archive)) return failedWith("cannot open the archive", h.logText());
    ClsZipEntry2* victim = h.find(name);
    if (victim == nullptr) return "no member \"" + name + "\"";
    auto& list = h.entries();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == victim) {
            list.erase(it);
            break;
        }
    return replaceArchive(h, archive);
}

} // namespace varnock_test
