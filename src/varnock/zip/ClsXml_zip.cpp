// The Xml object's members that compress: binary content stored compressed and encrypted as
// asked, the content or the whole subtree compressed into the content and restored from it. The
// compressed form is the raw deflate data of a one-entry in-memory Zip (SingleEntryZip.h).
//
// Every member works on copies and changes the node only once all its steps have succeeded, so a
// failure leaves the content, the children and the CDATA flag as they were.

#include <varnock/xml/ClsXml.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/xml/TreeNode.h>
#include <varnock/zip/SingleEntryZip.h>

#include <memory>

namespace varnock {

namespace {

using Status = SingleEntryZip::Status;

// The compressed form of in, or false with noEntryText logged when the entry cannot be made.
bool compressed(const DataBuffer& in, DataBuffer& out, const char* noEntryText, LogBase& log)
{
    switch (SingleEntryZip::compress(in, out, log)) {
    case Status::Ok:
        return true;
    case Status::NoEntry:
        log.logError(noEntryText);
        return false;
    default:
        log.logError("Failed to compress data");
        return false;
    }
}

// The bytes restored from their compressed form, or false with the text for the step that
// failed logged.
bool restored(const DataBuffer& in, DataBuffer& out, const char* noEntryText,
              const char* inflateText, LogBase& log)
{
    switch (SingleEntryZip::restore(in, out, log)) {
    case Status::Ok:
        return true;
    case Status::NoEntry:
        log.logError(noEntryText);
        return false;
    default:
        log.logError(inflateText);
        return false;
    }
}

bool contentBytes(const TreeNode& node, DataBuffer& out)
{
    return out.append(node.getContent(), node.getContentSize());
}

} // namespace

// ---- Binary content

bool ClsXml::setBinaryContent(DataBuffer& data, bool zipFlag, bool encryptFlag, XString& password)
{
    DataBuffer work;
    if (!work.copyFrom(data)) return false;
    if (zipFlag) {
        DataBuffer packed;
        if (!compressed(work, packed, "Failed to append data to Zip object", m_log)) return false;
        work.takeBuffer(packed);
    }
    if (encryptFlag) {
        DataBuffer encrypted;
        if (!encryptForContent(work, password, encrypted)) return false;
        work.takeBuffer(encrypted);
    }
    setContentBase64(work);
    return true;
}

bool ClsXml::SetBinaryContent(DataBuffer& inData, bool zipFlag, bool encryptFlag, XString& password)
{
    CallFrame frame(*this, "SetBinaryContent");
    return frame.run(false,
                     [&] { return setBinaryContent(inData, zipFlag, encryptFlag, password); });
}

bool ClsXml::SetBinaryContentFromFile(XString& fileName, bool zipFlag, bool encryptFlag,
                                      XString& password)
{
    CallFrame frame(*this, "SetBinaryContent");
    return frame.run(false, [&] {
        DataBuffer data;
        return data.loadFileUtf8(fileName.getUtf8(), &m_log) &&
               setBinaryContent(data, zipFlag, encryptFlag, password);
    });
}

bool ClsXml::getBinaryContent(bool unzipFlag, bool decryptFlag, XString& password, DataBuffer& out)
{
    DataBuffer work;
    if (!decodeContentBase64(work)) {
        m_log.logError("Failed to decode base64 data");
        return false;
    }
    if (decryptFlag) {
        DataBuffer plain;
        if (!decryptFromContent(work, password, plain)) return false;
        work.takeBuffer(plain);
    }
    if (unzipFlag) {
        DataBuffer unpacked;
        if (!restored(work, unpacked, "Failed append compressed data", "Failed to unzip data",
                      m_log))
            return false;
        work.takeBuffer(unpacked);
    }
    out.takeBuffer(work);
    return true;
}

bool ClsXml::GetBinaryContent(bool unzipFlag, bool decryptFlag, XString& password,
                              DataBuffer& outData)
{
    outData.clear();
    if (!m_node->hasContent()) return true;
    CallFrame frame(*this, "GetBinaryContent");
    return frame.run(false, [&] {
        if (getBinaryContent(unzipFlag, decryptFlag, password, outData)) return true;
        outData.clear();
        return false;
    });
}

bool ClsXml::SaveBinaryContent(XString& fileName, bool unzipFlag, bool decryptFlag,
                               XString& password)
{
    DataBuffer bytes;
    if (!GetBinaryContent(unzipFlag, decryptFlag, password, bytes)) return false;
    CallFrame frame(*this, "SaveBinaryContent");
    return frame.run(false, [&] {
        return FileSys::writeEntireFileUtf8(fileName.getUtf8(), bytes.getData2(), bytes.getSize(),
                                            &m_log);
    });
}

// ---- Compressed content

bool ClsXml::ZipContent()
{
    if (!m_node->hasContent()) return true;
    CallFrame frame(*this, "ZipContent");
    return frame.run(false, [&] {
        DataBuffer plain, packed;
        if (!contentBytes(*m_node, plain) ||
            !compressed(plain, packed, "Failed to append data to Zip", m_log))
            return false;
        setContentBase64(packed);
        m_node->setCdata(true);
        return true;
    });
}

bool ClsXml::UnzipContent()
{
    if (!m_node->hasContent()) return true;
    CallFrame frame(*this, "UnzipContent");
    return frame.run(false, [&] {
        DataBuffer packed, plain;
        if (!decodeContentBase64(packed)) {
            m_log.logError("Failed to decode base64 data");
            return false;
        }
        if (!restored(packed, plain, "Failed to append compressed data", "Failed to unzip data",
                      m_log))
            return false;
        m_node->setContentBytes(plain.getData2(), plain.getSize());
        return true;
    });
}

bool ClsXml::ZipTree()
{
    CallFrame frame(*this, "ZipTree");
    return frame.run(false, [&] {
        StringBuffer xml;
        DataBuffer text, packed;
        if (!m_node->serialize(xml, 0) || !text.appendStringBuffer(xml) ||
            !compressed(text, packed, "Failed to append data to Zip", m_log))
            return false;
        setContentBase64(packed);
        m_node->setCdata(true);
        m_node->removeAllChildren();
        return true;
    });
}

bool ClsXml::UnzipTree()
{
    if (!m_node->hasContent()) return true;
    CallFrame frame(*this, "UnzipTree");
    return frame.run(false, [&] {
        DataBuffer packed, plain;
        if (!decodeContentBase64(packed)) {
            m_log.logError("Failed to decode base64 data");
            return false;
        }
        if (!restored(packed, plain, "Failed to append compressed data",
                      "Failed to unzip compressed data", m_log))
            return false;
        const StringBuffer xml(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
        std::unique_ptr<TreeNode> parsed = TreeNode::parseString(xml, &m_log, true);
        if (!parsed) {
            m_log.logError("Failed to parse unzipped XML");
            return false;
        }
        m_node->setContentBytes(parsed->getContent(), parsed->getContentSize());
        // Each child leaves the parsed document as a document of its own and joins this one.
        // The parsed document has no handles, so taking its children out never deletes it.
        while (TreeNode* child = parsed->getFirstChild()) {
            child->removeFromTree();
            if (!m_node->appendChild(child)) delete child;
        }
        return true;
    });
}

} // namespace varnock
