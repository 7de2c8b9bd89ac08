// The Email object's attachments and related items: adding them, reading their names, types,
// identifiers, headers, sizes and contents, renaming them, setting their charsets and removing
// them. Which parts count, where a new part goes and how its type is chosen are the engine's
// (Email2_attachments.cpp); each member here checks its arguments and its index, calls the
// engine and logs why it failed.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>

#include <climits>
#include <memory>
#include <string>

namespace varnock {

namespace {

// A Content-ID field value as an HTML body refers to it: trimmed, one leading '<' and one
// trailing '>' removed.
void bareContentId(const Email2& part, StringBuffer& out)
{
    StringBuffer id;
    part.getHeaderField("Content-ID", id);
    id.trimWhitespace();
    const char* p = id.getString();
    u32 n = id.getSize();
    if (n && p[0] == '<') {
        ++p;
        --n;
    }
    if (n && p[n - 1] == '>') --n;
    out.appendN(p, static_cast<int>(n));
}

// The size of the part's decoded content (its first leaf's), capped at the largest int.
int decodedSize(Email2& part)
{
    const DataBuffer* body = part.getFirstLeafBody();
    if (!body) return 0;
    return body->getSize() > u32(INT_MAX) ? INT_MAX : static_cast<int>(body->getSize());
}

// The part's content, read as text in the named charset, as UTF-8 in out; with crlf every LF
// that has no CR before it gets one, so CR LF pairs already there stay as they are. False with
// out empty and the reason logged when the charset is not known.
bool contentAsText(const DataBuffer& content, const char* charset, bool crlf, XString& out,
                   LogBase& log)
{
    out.clear();
    if (Charset::nameToCodePage(charset) == 0) {
        log.logError("Unknown charset");
        log.logData("charset", charset ? charset : "");
        return false;
    }
    DataBuffer utf8;
    EncodingConvert converter;
    if (!converter.convertFromCharset(charset, codepage::kUtf8, content.getData2(),
                                      content.getSize(), utf8) &&
        converter.lastFailureText()[0])
        log.logInfo(converter.lastFailureText());
    std::string text;
    const char* p = reinterpret_cast<const char*>(utf8.getData2());
    const u32 n = utf8.getSize();
    text.reserve(n + (crlf ? n / 16 : 0));
    for (u32 i = 0; i < n; ++i) {
        if (crlf && p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) text += '\r';
        text += p[i];
    }
    out.setFromUtf8(text.c_str());
    return true;
}

// Adds part as a related item of e and gives its Content-ID without angle brackets.
void addRelatedPart(Email2& e, std::unique_ptr<Email2> part, StringBuffer& outContentId)
{
    StringBuffer id;
    part->getContentId(id);
    e.addRelatedPart(std::move(part));
    id.removeCharOccurrences('<');
    id.removeCharOccurrences('>');
    outContentId.setStringSb(id);
}

} // namespace

Email2* ClsEmail::attachmentOrIndexError(int index)
{
    Email2* e = engineOrError();
    if (!e) return nullptr;
    Email2* a = e->getAttachment(index);
    if (!a) logIndexError(IndexKind::Attachment, index, e->getNumAttachments());
    return a;
}

Email2* ClsEmail::relatedItemOrIndexError(int index)
{
    Email2* e = engineOrError();
    if (!e) return nullptr;
    Email2* r = e->getRelatedItem(index);
    if (!r) logIndexError(IndexKind::RelatedItem, index, e->getNumRelatedItems());
    return r;
}

bool ClsEmail::partTextX(const char* frameName, PartFinder find, int index, PartText what,
                         XString& out)
{
    CallFrame frame(*this, frameName);
    return frame.run(false, [&] {
        out.clear();
        Email2* part = (this->*find)(index);
        if (!part) return false;
        StringBuffer text;
        switch (what) {
        case PartText::Filename:
            part->getAttachmentFilename(text);
            break;
        case PartText::ContentType:
            text.setStringSb(part->contentType());
            break;
        case PartText::ContentId:
            bareContentId(*part, text);
            break;
        }
        out.setFromUtf8(text.getString());
        return true;
    });
}

bool ClsEmail::partData(const char* frameName, PartFinder find, int index, DataBuffer& out)
{
    CallFrame frame(*this, frameName);
    return frame.run(false, [&] {
        Email2* part = (this->*find)(index);
        if (!part) return false;
        out.appendBuffer(part->getBodyBuffer());
        return true;
    });
}

bool ClsEmail::partStringX(const char* frameName, PartFinder find, int index, XString& charset,
                           bool crlf, XString& out)
{
    CallFrame frame(*this, frameName);
    return frame.run(false, [&] {
        out.clear();
        Email2* part = (this->*find)(index);
        if (!part) return false;
        return contentAsText(part->getBodyBuffer(), charset.getUtf8(), crlf, out, m_log);
    });
}

// ---- Attachments: adding

int ClsEmail::get_NumAttachments()
{
    return runNoThrow(0, [&] {
        Email2* e = getEmail2();
        return e ? e->getNumAttachments() : 0;
    });
}

bool ClsEmail::AddFileAttachment(const char* utf8Path, StringBuffer& outContentType)
{
    CallFrame frame(*this, "AddFileAttachment");
    return frame.run(false, [&] {
        outContentType.clear();
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer type;
        if (!e->addFileAttachment(utf8Path, nullptr, type, &m_log)) {
            m_log.logError("Failed to add file attachment");
            return false;
        }
        outContentType.setStringSb(type);
        return true;
    });
}

bool ClsEmail::AddFileAttachmentX(XString& path, XString& outContentType)
{
    outContentType.clear();
    StringBuffer type;
    return AddFileAttachment(path.getUtf8(), type) && setUtf8Out(type, outContentType);
}

bool ClsEmail::AddFileAttachment2(XString& path, XString& contentType)
{
    CallFrame frame(*this, "AddFileAttachment");
    return frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer type(contentType.getUtf8());
        type.trimWhitespace();
        StringBuffer chosen;
        if (!e->addFileAttachment(path.getUtf8(), type.getString(), chosen, &m_log)) {
            m_log.logError("Failed to add file attachment");
            return false;
        }
        return true;
    });
}

bool ClsEmail::AddStringAttachmentX(XString& name, XString& text)
{
    CallFrame frame(*this, "AddStringAttachment");
    return frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer trimmed(name.getUtf8());
        trimmed.trimWhitespace();
        DataBuffer bytes;
        bytes.append(text.getUtf8(), text.getSizeUtf8());
        StringBuffer type;
        if (!e->addDataAttachment(trimmed.getString(), nullptr, bytes, type)) {
            m_log.logError("Failed to add data attachment");
            return false;
        }
        return true;
    });
}

bool ClsEmail::AddDataAttachment(const char* utf8Name, const DataBuffer& bytes)
{
    CallFrame frame(*this, "AddDataAttachment");
    return frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer trimmed(utf8Name);
        trimmed.trimWhitespace();
        StringBuffer type;
        if (!e->addDataAttachment(trimmed.getString(), nullptr, bytes, type)) {
            m_log.logError("Failed to add data attachment");
            return false;
        }
        return true;
    });
}

bool ClsEmail::AddDataAttachmentX(XString& name, const DataBuffer& bytes)
{
    return AddDataAttachment(name.getUtf8(), bytes);
}

bool ClsEmail::GetFileContentX(XString& path, DataBuffer& out)
{
    CallFrame frame(*this, "GetFileContent");
    return frame.run(false, [&] {
        out.clear();
        return out.loadFileUtf8(path.getUtf8(), &m_log);
    });
}

// ---- Attachments: reading

bool ClsEmail::GetAttachmentFilenameX(int index, XString& out)
{
    return partTextX("GetAttachmentFilename", &ClsEmail::attachmentOrIndexError, index,
                     PartText::Filename, out);
}

bool ClsEmail::GetAttachmentContentTypeX(int index, XString& out)
{
    return partTextX("GetAttachmentContentType", &ClsEmail::attachmentOrIndexError, index,
                     PartText::ContentType, out);
}

bool ClsEmail::GetAttachmentContentIdX(int index, XString& out)
{
    return partTextX("GetAttachmentContentID", &ClsEmail::attachmentOrIndexError, index,
                     PartText::ContentId, out);
}

int ClsEmail::GetAttachmentSize(int index)
{
    CallFrame frame(*this, "GetAttachmentSize");
    return frame.run(0, [&] {
        Email2* a = attachmentOrIndexError(index);
        return a ? decodedSize(*a) : 0;
    });
}

bool ClsEmail::GetAttachmentHeader(int index, const char* fieldName, StringBuffer& out)
{
    CallFrame frame(*this, "GetAttachmentHeader");
    return frame.run(false, [&] {
        out.clear();
        if (!fieldName) {
            m_log.logError("Field name is NULL");
            return false;
        }
        if (!*fieldName) {
            m_log.logError("Field name is empty");
            return false;
        }
        Email2* a = attachmentOrIndexError(index);
        if (!a) return false;
        a->getHeaderField(fieldName, out);
        return out.getSize() != 0;
    });
}

bool ClsEmail::GetAttachmentHeaderX(int index, XString& fieldName, XString& out)
{
    out.clear();
    StringBuffer value;
    return GetAttachmentHeader(index, fieldName.getUtf8(), value) && setUtf8Out(value, out);
}

bool ClsEmail::GetAttachmentData(int index, DataBuffer& out)
{
    return partData("GetAttachmentData", &ClsEmail::attachmentOrIndexError, index, out);
}

bool ClsEmail::GetAttachmentStringX(int index, XString& charset, XString& out)
{
    return partStringX("GetAttachmentString", &ClsEmail::attachmentOrIndexError, index, charset,
                       false, out);
}

bool ClsEmail::GetAttachmentStringCrLfX(int index, XString& charset, XString& out)
{
    return partStringX("GetAttachmentStringCrLf", &ClsEmail::attachmentOrIndexError, index, charset,
                       true, out);
}

// ---- Attachments: changing and removing

bool ClsEmail::SetAttachmentFilenameX(int index, XString& name)
{
    CallFrame frame(*this, "SetAttachmentFilename");
    return frame.run(false, [&] {
        Email2* a = attachmentOrIndexError(index);
        if (!a) return false;
        StringBuffer trimmed(name.getUtf8());
        trimmed.trimWhitespace();
        m_log.logData("filename", trimmed.getString());
        a->setAttachmentName(trimmed.getString());
        return true;
    });
}

bool ClsEmail::SetAttachmentCharset(int index, XString& charset)
{
    CallFrame frame(*this, "SetAttachmentCharset");
    return frame.run(false, [&] {
        Email2* a = attachmentOrIndexError(index);
        if (!a) return false;
        Charset cs;
        cs.setByName(charset.getUtf8());
        if (cs.getCodePage() == 0) {
            // Setting no charset would drop the one declared: that is not what was asked.
            m_log.logError("Unknown charset");
            m_log.logData("charset", charset.getUtf8());
            return false;
        }
        a->setCharset(cs);
        if (Email2::charsetNeedsBase64(cs.getCodePage())) a->setTransferEncoding("base64");
        return true;
    });
}

void ClsEmail::AddAttachmentHeader(int index, XString& name, XString& value)
{
    CallFrame frame(*this, "AddAttachmentHeader");
    frame.run(false, [&] {
        Email2* e = engineOrError();
        if (e) e->addAttachmentHeaderField(index, name.getUtf8(), value.getUtf8());
        return true;
    });
}

void ClsEmail::DropAttachments()
{
    CallFrame frame(*this, "DropAttachments");
    frame.run(false, [&] {
        Email2* e = engineOrError();
        if (e) e->dropAttachments();
        return true;
    });
}

bool ClsEmail::DropSingleAttachment(int index)
{
    CallFrame frame(*this, "DropSingleAttachment");
    return frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        const int count = e->getNumAttachments();
        if (e->dropAttachment(index)) return true;
        // This member names the index and the count before the error.
        m_log.logDataLong("index", index);
        m_log.logDataLong("num_attachments", count);
        const std::string text =
            "Index out of range: no attachment at index = " + std::to_string(index) + ".";
        m_log.logError(text.c_str());
        return false;
    });
}

void ClsEmail::RemoveAttachmentPaths()
{
    runNoThrow(false, [&] {
        if (Email2* e = getEmail2()) e->removeAttachmentPaths();
        return true;
    });
}

// ---- IMAP attachment information (the frame of GetHeaderField)

int ClsEmail::GetImapAttachSize(int index)
{
    CallFrame frame(*this, "GetHeaderField");
    return frame.run(0, [&] {
        Email2* e = engineOrError();
        if (!e) return 0;
        const std::string field = "vnx-imap-attach-sz-" + std::to_string(index + 1LL);
        StringBuffer value;
        e->getHeaderField(field.c_str(), value);
        value.trimWhitespace();
        if (value.getSize()) return value.intValue();
        Email2* a = attachmentOrIndexError(index);
        return a ? decodedSize(*a) : 0;
    });
}

bool ClsEmail::GetImapAttachFilenameX(int index, XString& out)
{
    CallFrame frame(*this, "GetHeaderField");
    return frame.run(false, [&] {
        out.clear();
        Email2* e = engineOrError();
        if (!e) return false;
        const std::string field = "vnx-imap-attach-nm-" + std::to_string(index + 1LL);
        StringBuffer name;
        e->getHeaderField(field.c_str(), name);
        if (name.getSize() == 0) {
            Email2* a = attachmentOrIndexError(index);
            if (!a) return false;
            a->getAttachmentFilename(name);
        }
        out.setFromUtf8(name.getString());
        return name.getSize() != 0;
    });
}

// ---- Related items

int ClsEmail::get_NumRelatedItems()
{
    return runNoThrow(0, [&] {
        Email2* e = getEmail2();
        return e ? e->getNumRelatedItems() : 0;
    });
}

bool ClsEmail::AddRelatedFile(const char* utf8Path, StringBuffer& outContentId)
{
    CallFrame frame(*this, "AddRelatedFile");
    return frame.run(false, [&] {
        outContentId.clear();
        if (!utf8Path) {
            m_log.logError("fileName argument is NULL");
            return false;
        }
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer path(utf8Path);
        path.trimWhitespace();
        std::unique_ptr<Email2> part = Email2::createRelatedFile(path.getString(), nullptr, &m_log);
        if (!part) {
            m_log.logError("Failed to add related file");
            return false;
        }
        addRelatedPart(*e, std::move(part), outContentId);
        return true;
    });
}

bool ClsEmail::AddRelatedContentX(XString& path, XString& outContentId)
{
    outContentId.clear();
    StringBuffer id;
    return AddRelatedFile(path.getUtf8(), id) && setUtf8Out(id, outContentId);
}

bool ClsEmail::AddRelatedData(const char* utf8Name, const DataBuffer& bytes,
                              StringBuffer& outContentId)
{
    CallFrame frame(*this, "AddRelatedData");
    return frame.run(false, [&] {
        outContentId.clear();
        if (!utf8Name) {
            m_log.logError("fileName argument is NULL");
            return false;
        }
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer name(utf8Name);
        name.trimWhitespace();
        std::unique_ptr<Email2> part = Email2::createRelatedData(name.getString(), nullptr, bytes);
        if (!part) {
            m_log.logError("Failed to add related content");
            return false;
        }
        addRelatedPart(*e, std::move(part), outContentId);
        return true;
    });
}

bool ClsEmail::AddRelatedDataX(XString& name, const DataBuffer& bytes, XString& outContentId)
{
    outContentId.clear();
    StringBuffer id;
    return AddRelatedData(name.getUtf8(), bytes, id) && setUtf8Out(id, outContentId);
}

bool ClsEmail::GetRelatedFilenameX(int index, XString& out)
{
    return partTextX("GetRelatedFilename", &ClsEmail::relatedItemOrIndexError, index,
                     PartText::Filename, out);
}

bool ClsEmail::GetRelatedContentTypeX(int index, XString& out)
{
    return partTextX("GetRelatedContentType", &ClsEmail::relatedItemOrIndexError, index,
                     PartText::ContentType, out);
}

bool ClsEmail::GetRelatedContentIdX(int index, XString& out)
{
    return partTextX("GetRelatedContentID", &ClsEmail::relatedItemOrIndexError, index,
                     PartText::ContentId, out);
}

bool ClsEmail::GetRelatedData(int index, DataBuffer& out)
{
    return partData("GetRelatedData", &ClsEmail::relatedItemOrIndexError, index, out);
}

bool ClsEmail::GetRelatedStringX(int index, XString& charset, XString& out)
{
    return partStringX("GetRelatedString", &ClsEmail::relatedItemOrIndexError, index, charset,
                       false, out);
}

bool ClsEmail::GetRelatedStringCrLfX(int index, XString& charset, XString& out)
{
    return partStringX("GetRelatedStringCrLf", &ClsEmail::relatedItemOrIndexError, index, charset,
                       true, out);
}

bool ClsEmail::DropRelatedItem(int index)
{
    return runNoThrow(true, [&] {
        if (Email2* e = getEmail2()) e->dropRelatedItem(index);
        return true;
    });
}

bool ClsEmail::DropRelatedItems()
{
    return runNoThrow(true, [&] {
        if (Email2* e = getEmail2()) e->dropRelatedItems();
        return true;
    });
}

} // namespace varnock
