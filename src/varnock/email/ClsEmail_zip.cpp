// The Email object's Zip members: every attachment into one archive, and attached archives back
// into attachments. Both work in memory through a private Zip object (ZipDn); no file is written
// or read, and a name read from an archive only ever becomes an attachment's name.
//
// No call loses an attachment. ZipAttachments removes an attachment only after the archive that
// holds it has been written and attached; UnzipAttachments removes an archive only after every
// entry in it has been read and attached. Removal goes by the parts' identity (Email2::dropParts),
// not by index, so the parts that adding reshapes cannot be mistaken for others.
//
// UnzipAttachments is bounded: the entries it reads and the bytes they inflate to, summed over
// the call, stay within the object's limits. An archive's stated sizes are checked before any of
// it is inflated; they are what the inflater stops at, so an entry cannot grow past them.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>

#include <memory>
#include <string>
#include <vector>

namespace varnock {

namespace {

constexpr int kMethodDeflate = 8;
constexpr int kDeflateLevel = 6;

// The attachments in index order, as pointers into the tree.
std::vector<Email2*> listAttachments(Email2& email)
{
    std::vector<Email2*> list;
    Email2::collectAttachments(&email, email.isMultipartMixed(), list, -1);
    return list;
}

// Makes the e-mail multipart/mixed the way adding an attachment would. An e-mail that is itself
// its one attachment moves its content into a new first part, which then stands for it in the
// list, so that it can be removed like any other part.
void makeMixed(Email2& email, std::vector<Email2*>& listed)
{
    if (email.isMultipartMixed()) return;
    if (email.isMultipartRelated()) {
        email.wrapRelatedInMixed();
        return;
    }
    email.wrapInMixed();
    for (Email2*& part : listed)
        if (part == &email) part = email.getPart(0);
}

// ---- Zipping

// Adds the attachment's decoded content as a deflated entry named after its file name without
// directory parts; false, with the name logged, when the archive does not take it. A multipart
// part marked as an attachment is not taken: its content is its sub-parts, not a body, and
// removing it would remove them.
bool addToArchive(ZipDn& zip, const Email2& attachment, LogBase& log)
{
    StringBuffer name;
    attachment.getAttachmentFilename(name);
    if (attachment.isMultipart()) {
        log.logError("Failed to add file to Zip archive");
        log.logData("failed_filename", name.getString());
        log.logInfo("A multipart attachment stays in the e-mail.");
        return false;
    }
    StringBuffer entryName(name);
    entryName.stripDirectory();
    XString xName;
    xName.setFromUtf8(entryName.getString());
    const DataBuffer& content = attachment.getBodyBuffer();
    std::unique_ptr<ZipEntryDn> entry(
        zip.AppendDataBytes(xName, content.getData2(), content.getSize()));
    if (!entry) {
        log.logError("Failed to add file to Zip archive");
        log.logData("failed_filename", name.getString());
        return false;
    }
    entry->put_CompressionMethod(kMethodDeflate);
    entry->put_CompressionLevel(kDeflateLevel);
    log.logData("added_file", name.getString());
    return true;
}

// The archive as a new attachment part: the name given trimmed, or "attach.zip"; the type the
// engine gives the zip extension.
std::unique_ptr<Email2> archivePart(const char* utf8Name, DataBuffer& archive)
{
    StringBuffer name(utf8Name);
    name.trimWhitespace();
    if (name.getSize() == 0) name.setString("attach.zip");
    StringBuffer type;
    Email2::contentTypeFromExtension("zip", type);
    std::unique_ptr<Email2> part = Email2::createDataAttachment(
        name.getString(), type.getSize() ? type.getString() : nullptr, nullptr, 0);
    if (part) part->getBodyBuffer().takeBuffer(archive);
    return part;
}

bool zipAttachments(Email2* email, const char* utf8Name, LogBase& log)
{
    if (!email) {
        log.logError("Internal email pointer is NULL");
        return false;
    }
    std::vector<Email2*> listed = listAttachments(*email);
    if (listed.empty()) return true;
    log.logData("ZipFilename", utf8Name);
    log.logDataLong("NumAttachments", static_cast<int>(listed.size()));

    DataBuffer archive;
    std::vector<bool> zipped(listed.size(), false);
    {
        ZipDn zip;
        for (size_t i = 0; i < listed.size(); ++i)
            zipped[i] = addToArchive(zip, *listed[i], log);
        if (!zip.WriteToMemory(archive)) {
            log.logError("Failed to write Zip to memory");
            return false;
        }
    }

    std::unique_ptr<Email2> part = archivePart(utf8Name, archive);
    if (!part) {
        log.logError("Failed to set Zip as an attachment");
        return false;
    }
    makeMixed(*email, listed);
    StringBuffer contentType;
    if (!email->addAttachmentPart(std::move(part), contentType)) {
        log.logError("Failed to set Zip as an attachment");
        return false;
    }
    std::vector<const Email2*> drop;
    for (size_t i = 0; i < listed.size(); ++i)
        if (zipped[i]) drop.push_back(listed[i]);
    email->dropParts(drop);
    return true;
}

// ---- Unzipping

// An attachment is an archive when its name, trimmed and in lower case, ends in ".zip" (so
// "data.zip.txt" and "archive.zipx" are not).
bool isArchiveName(const StringBuffer& name)
{
    StringBuffer lower(name);
    lower.toLowerCaseAscii();
    lower.trimWhitespace();
    return lower.endsWith(".zip");
}

// What is left of the call's limits.
struct UnzipBudget {
    u64 bytes;
    u64 entries;
};

enum class ArchiveOutcome { Unzipped, Failed, OverLimit };

void logOverLimit(LogBase& log, const char* text, const StringBuffer& archiveName, const char* name,
                  int limit)
{
    log.logError(text);
    log.logData("filename", archiveName.getString());
    log.logDataLong(name, limit);
}

// Checks the opened archive's entry count and the sizes its entries state against what is left
// of the budget, and takes them from it; false, logged, when they do not fit.
bool reserveBudget(ZipDn& zip, const StringBuffer& archiveName, int maxSize, int maxEntries,
                   UnzipBudget& budget, LogBase& log)
{
    const int count = zip.get_NumEntries();
    if (static_cast<u64>(count) > budget.entries) {
        logOverLimit(log, "The Zip attachments hold more entries than the limit", archiveName,
                     "max_unzip_entries", maxEntries);
        return false;
    }
    u64 stated = 0;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<ZipEntryDn> entry(zip.GetEntryByIndex(i));
        if (entry && !entry->get_IsDirectory()) stated += entry->get_UncompressedLength();
    }
    if (stated > budget.bytes) {
        logOverLimit(log, "The Zip attachments unzip to more bytes than the limit", archiveName,
                     "max_unzip_size", maxSize);
        return false;
    }
    budget.entries -= static_cast<u64>(count);
    budget.bytes -= stated;
    return true;
}

// The entry's content as a new attachment part named after the entry (the engine keeps only the
// last part of the name); null for a directory or empty content. ok turns false when the entry
// cannot be read.
std::unique_ptr<Email2> entryPart(ZipEntryDn& entry, const StringBuffer& archiveName, bool& ok,
                                  LogBase& log)
{
    if (entry.get_IsDirectory()) return nullptr;
    XString name;
    entry.get_FileName(name);
    DataBuffer content;
    if (!entry.Inflate(content)) {
        ok = false;
        log.logError("Failed to inflate a Zip entry");
        log.logData("filename", archiveName.getString());
        log.logData("entry", name.getUtf8());
        return nullptr;
    }
    if (content.getSize() == 0) return nullptr;
    std::unique_ptr<Email2> part =
        Email2::createDataAttachment(name.getUtf8(), nullptr, nullptr, 0);
    if (part) part->getBodyBuffer().takeBuffer(content);
    return part;
}

// Opens one archive and reads its entries into parts. Over the limits nothing of it is kept.
ArchiveOutcome unzipArchive(ZipDn& zip, const Email2& archive, const StringBuffer& archiveName,
                            int maxSize, int maxEntries, UnzipBudget& budget,
                            std::vector<std::unique_ptr<Email2>>& parts, LogBase& log)
{
    const DataBuffer& bytes = archive.getBodyBuffer();
    if (!zip.OpenFromMemory(bytes.getData2(), bytes.getSize())) {
        log.logError("Failed to open a Zip attachment");
        log.logData("filename", archiveName.getString());
        return ArchiveOutcome::Failed;
    }
    if (!reserveBudget(zip, archiveName, maxSize, maxEntries, budget, log))
        return ArchiveOutcome::OverLimit;
    bool ok = true;
    const int count = zip.get_NumEntries();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<ZipEntryDn> entry(zip.GetEntryByIndex(i));
        if (!entry) {
            ok = false;
            continue;
        }
        std::unique_ptr<Email2> part = entryPart(*entry, archiveName, ok, log);
        if (part) parts.push_back(std::move(part));
    }
    return ok ? ArchiveOutcome::Unzipped : ArchiveOutcome::Failed;
}

bool unzipAttachments(Email2* email, int maxSize, int maxEntries, LogBase& log)
{
    if (!email) {
        log.logError("Internal email pointer is NULL");
        return false;
    }
    std::vector<Email2*> listed = listAttachments(*email);
    if (listed.empty()) return true;

    bool result = true;
    UnzipBudget budget{static_cast<u64>(maxSize), static_cast<u64>(maxEntries)};
    std::vector<std::unique_ptr<Email2>> parts;
    std::vector<size_t> unzipped;
    {
        ZipDn zip;
        for (size_t i = 0; i < listed.size(); ++i) {
            // A multipart part holds sub-parts, not archive bytes, and must not go.
            if (listed[i]->isMultipart()) continue;
            StringBuffer name;
            listed[i]->getAttachmentFilename(name);
            if (!isArchiveName(name)) continue;
            std::vector<std::unique_ptr<Email2>> found;
            const ArchiveOutcome outcome =
                unzipArchive(zip, *listed[i], name, maxSize, maxEntries, budget, found, log);
            if (outcome == ArchiveOutcome::OverLimit) {
                result = false;
                break;
            }
            if (outcome == ArchiveOutcome::Failed)
                result = false;
            else
                unzipped.push_back(i);
            for (std::unique_ptr<Email2>& p : found)
                parts.push_back(std::move(p));
        }
    }

    if (!parts.empty()) makeMixed(*email, listed);
    StringBuffer contentType;
    for (std::unique_ptr<Email2>& p : parts)
        email->addAttachmentPart(std::move(p), contentType);
    std::vector<const Email2*> drop;
    for (size_t i : unzipped)
        drop.push_back(listed[i]);
    email->dropParts(drop);
    return result;
}

} // namespace

bool ClsEmail::ZipAttachments(XString& zipFilename)
{
    CallFrame frame(*this, "ZipAttachments");
    return frame.run(false,
                     [&] { return zipAttachments(m_engine.get(), zipFilename.getUtf8(), m_log); });
}

bool ClsEmail::UnzipAttachments()
{
    CallFrame frame(*this, "UnzipAttachments");
    return frame.run(false, [&] {
        return unzipAttachments(m_engine.get(), m_maxUnzipSize, m_maxUnzipEntries, m_log);
    });
}

} // namespace varnock
