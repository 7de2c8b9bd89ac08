// Saving attachments and related items into a directory as files.
//
// The rule kept here: a part's name comes from the message, so it is outside input, and no file
// is ever written anywhere but directly in the target directory.
//  1. The name is cleaned ('|' and ':' become '_'; '<', '>', '*', '?' and '"' are dropped) and
//     reduced to its last component; both '/' and '\' separate, as on every path this library
//     takes in.
//  2. What is left must be a plain file name: one that is empty, "." or "..", holds a control
//     character or a NUL byte, or that FileSys::resolveBeneath refuses, is replaced by a
//     generated name, and the log says so. A name too long for the file system is shortened,
//     its extension kept.
//  3. The file is made through BeneathDirectory, beneath one descriptor of the target: created
//     exclusively under a temporary name without following links, then renamed to its name. A
//     name is replaced only when it holds a regular file, and then as a name: a symbolic link
//     planted there is never written through, whatever OverwriteExisting says. A failed write
//     leaves what the name held before.
// The process's current directory is never changed; an empty directory means it.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DirectoryPath.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/BeneathDirectory.h>
#include <varnock/platform/LastError.h>
#include <varnock/text/ContentCoding.h>

#include <string>
#include <vector>

namespace varnock {

namespace {

// Room for the "_XXXX" a unique name adds and far below the system's 255-byte limit.
constexpr size_t kMaxNameBytes = 200;
// An extension longer than this is not kept when a name is shortened.
constexpr size_t kMaxKeptExtension = 20;
constexpr u32 kNewFileMode = 0666;

enum class PartRole { Attachment, RelatedItem };

std::string textOf(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// The name-cleaning rule for saved parts.
void cleanName(StringBuffer& name)
{
    name.replaceChar('|', '_');
    for (char c : {'<', '>', '*', '?', '"'})
        name.removeCharOccurrences(c);
    name.replaceChar(':', '_');
}

// The text after the last '/' or '\' (all of it when there is neither).
std::string lastComponent(const std::string& name)
{
    const size_t sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

// Why the component cannot be a file name, or null when it can.
const char* refusalOf(const std::string& name)
{
    if (name.empty()) return "it is empty";
    if (name == "." || name == "..") return "it names a directory";
    for (char c : name) {
        if (c == '\0') return "it holds a NUL byte";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "it holds a control character";
    }
    return nullptr;
}

bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Shortens a name longer than kMaxNameBytes: the stem is cut at a character boundary and the
// extension (from the last '.') kept when it is short. True when the name was shortened.
bool shortenName(std::string& name)
{
    if (name.size() <= kMaxNameBytes) return false;
    std::string extension;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension)
        extension = name.substr(dot);
    size_t keep = kMaxNameBytes - extension.size();
    while (keep > 0 && isUtf8Continuation(name[keep]))
        --keep;
    name = name.substr(0, keep) + extension;
    return true;
}

void decodeEncodedWords(StringBuffer& name)
{
    if (name.containsNoCase("?Q?") || name.containsNoCase("?B?"))
        ContentCoding().decodeRfc2047ToUtf8(name);
}

// The name a part is saved under, before it is made safe: for an attachment its file name, for
// a related item its filename parameter; either cleaned, and set back on the part when cleaning
// changed it. A related item without one is named after its name parameter, else its
// content-location, else "relatedItem<index>".
std::string chosenName(Email2& part, PartRole role, int index)
{
    StringBuffer name;
    if (role == PartRole::Attachment) {
        part.getAttachmentFilename(name);
    } else {
        StringBuffer disposition;
        part.getContentDisposition(disposition, name);
        decodeEncodedWords(name);
    }
    const std::string read = textOf(name);
    cleanName(name);
    if (textOf(name) != read) part.setAttachmentName(name.getString());
    if (role == PartRole::Attachment || name.getSize()) return textOf(name);

    part.getName(name);
    decodeEncodedWords(name);
    if (name.getSize() == 0) part.getHeader().getFieldValue("content-location", name);
    if (name.getSize() == 0) return "relatedItem" + std::to_string(index);
    return textOf(name);
}

std::string generatedName(PartRole role, int index)
{
    return role == PartRole::Attachment ? "attachedFile" + std::to_string(index) + ".dat"
                                        : "relatedItem" + std::to_string(index);
}

// The plain file name for the chosen name (steps 1 and 2 of the rule above) and its path joined
// to the directory.
std::string safeFileName(const std::string& chosen, PartRole role, int index, const char* directory,
                         StringBuffer& path, LogBase& log)
{
    std::string name = lastComponent(chosen);
    const char* refusal = refusalOf(name);
    if (!refusal && shortenName(name)) {
        log.logInfo("The file name is too long; it is shortened");
        log.logData("filename", name.c_str());
    }
    if (!refusal && FileSys::resolveBeneath(directory, name.c_str(), path, log)) return name;
    if (refusal) {
        const std::string text = std::string("Refused file name: ") + refusal;
        log.logInfo(text.c_str());
        log.logData("name", chosen.c_str());
    }
    name = generatedName(role, index);
    log.logInfo("A generated file name is used instead");
    log.logData("filename", name.c_str());
    FileSys::resolveBeneath(directory, name.c_str(), path, log);
    return name;
}

void logBeneathFailure(LogBase& log, const char* what, BeneathStatus status, const char* path)
{
    log.logError(what);
    log.logError(beneathStatusText(status));
    if (status == BeneathStatus::SystemError) {
        const std::string text = "System error: " + lastErrorText(getLastError());
        log.logError(text.c_str());
    }
    log.logData("filename", path);
}

// Writes the bytes as the file name in target (replacing a regular file of that name).
bool writeBeneath(BeneathDirectory& target, const std::string& name, const char* path,
                  const DataBuffer& content, LogBase& log)
{
    const std::vector<std::string> components{name};
    BeneathFile file;
    BeneathStatus status = target.createFile(components, kNewFileMode, file);
    if (status != BeneathStatus::Ok) {
        logBeneathFailure(log, "Failed to create file", status, path);
        return false;
    }
    if (content.getSize() && !file.write(content.getData2(), content.getSize())) {
        logBeneathFailure(log, "Failed to write file", BeneathStatus::SystemError, path);
        file.discard();
        return false;
    }
    status = file.commit();
    if (status != BeneathStatus::Ok) {
        logBeneathFailure(log, "Failed to put the file under its name", status, path);
        file.discard();
        return false;
    }
    return true;
}

const char* kindText(BeneathEntryInfo::Kind kind)
{
    switch (kind) {
    case BeneathEntryInfo::Kind::Link:
        return "The name holds a symbolic link, which is never written through; it is left as "
               "it is";
    case BeneathEntryInfo::Kind::Directory:
        return "The name holds a directory; it is left as it is";
    default:
        return "The name holds something other than a regular file; it is left as it is";
    }
}

// Saves the part into the directory; the role decides its name and what is logged.
bool savePart(Email2& part, PartRole role, int index, const char* directory, bool overwrite,
              LogBase& log)
{
    StringBuffer dir(directory ? directory : "");
    dir.trimWhitespace();
    if (dir.getSize() && !ensureDirectoryExists(dir.getString(), &log)) {
        log.logError("Directory does not exist");
        log.logData("directory", directory ? directory : "");
        return false;
    }
    BeneathDirectory target;
    if (!target.open(dir.getString())) {
        log.logError("Failed to open the directory");
        const std::string text = "System error: " + lastErrorText(getLastError());
        log.logError(text.c_str());
        log.logData("directory", dir.getString());
        return false;
    }

    StringBuffer path;
    std::string name =
        safeFileName(chosenName(part, role, index), role, index, dir.getString(), path, log);

    BeneathEntryInfo existing;
    BeneathStatus status = target.inspect({name}, &existing);
    if (status != BeneathStatus::Ok) {
        logBeneathFailure(log, "Failed to look at the file name", status, path.getString());
        return false;
    }
    bool placeholder = false;
    if (existing.kind != BeneathEntryInfo::Kind::None) {
        if (overwrite && existing.kind != BeneathEntryInfo::Kind::RegularFile) {
            log.logError(kindText(existing.kind));
            log.logData("filename", path.getString());
            return false;
        }
        if (!overwrite) {
            // A new empty file beside it, made exclusively; the content replaces it below.
            StringBuffer unique;
            if (!FileSys::getTempFilenameUtf8(name.c_str(), dir.getSize() ? dir.getString() : ".",
                                              unique)) {
                log.logError("Failed to make a new file name beside the existing file");
                log.logData("filename", path.getString());
                return false;
            }
            placeholder = true;
            name = lastComponent(textOf(unique));
            path.setStringSb(unique);
            part.setAttachmentName(name.c_str());
            if (role == PartRole::RelatedItem) log.logData("filename", name.c_str());
        }
    }

    if (!writeBeneath(target, name, path.getString(), part.getBodyBuffer(), log)) {
        if (placeholder) FileSys::deleteFileUtf8(path.getString(), nullptr);
        return false;
    }
    if (role == PartRole::Attachment) log.logData("saved", path.getString());
    return true;
}

} // namespace

bool ClsEmail::get_OverwriteExisting()
{
    return runNoThrow(true, [&] {
        Email2* e = getEmail2();
        return e ? e->getOverwriteExisting() != 0 : true;
    });
}

void ClsEmail::put_OverwriteExisting(bool on)
{
    runNoThrow(false, [&] {
        if (Email2* e = getEmail2()) e->setOverwriteExisting(on ? 1 : 0);
        return true;
    });
}

bool ClsEmail::SaveAttachedFile(int index, const char* utf8Directory)
{
    // The log of earlier calls stays, so that SaveAllAttachments gathers every file's details.
    CallFrame frame(*this, "SaveAttachedFile", true);
    return frame.run(false, [&] {
        Email2* a = attachmentOrIndexError(index);
        if (!a) return false;
        return savePart(*a, PartRole::Attachment, index, utf8Directory,
                        getEmail2()->getOverwriteExisting() != 0, m_log);
    });
}

bool ClsEmail::SaveAttachedFileX(int index, XString& directory)
{
    return SaveAttachedFile(index, directory.getUtf8());
}

bool ClsEmail::SaveAllAttachmentsX(XString& directory)
{
    CallFrame frame(*this, "SaveAllAttachments");
    return frame.run(false, [&] {
        Email2* e = getEmail2();
        const int count = e ? e->getNumAttachments() : 0;
        if (count == 0) {
            m_log.logInfo("No attachments to save.");
            return true;
        }
        const char* dir = directory.getUtf8();
        int saved = 0;
        for (int i = 0; i < count; ++i)
            if (SaveAttachedFile(i, dir)) ++saved;
        m_log.logDataLong("numSaved", saved);
        return saved == count;
    });
}

bool ClsEmail::SaveRelatedItem(int index, const char* utf8Directory)
{
    CallFrame frame(*this, "SaveRelatedItem");
    return frame.run(false, [&] {
        Email2* r = relatedItemOrIndexError(index);
        if (!r) return false;
        return savePart(*r, PartRole::RelatedItem, index, utf8Directory,
                        getEmail2()->getOverwriteExisting() != 0, m_log);
    });
}

bool ClsEmail::SaveRelatedItem(int index, XString& directory)
{
    return SaveRelatedItem(index, directory.getUtf8());
}

} // namespace varnock
