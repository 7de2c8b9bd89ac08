// The Xml object's content codings that need nothing above the text layer: RFC 2047 encoded words
// and binary data carried as Base64 text. The compressed and encrypted forms are built where
// compression and encryption live.

#include <varnock/xml/ClsXml.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/TreeNode.h>

#include <cstdlib>

namespace varnock {

bool ClsXml::encodeContentWord(XString& charset, DataBuffer& inData, bool base64)
{
    if (inData.getSize() == 0 || charset.isEmpty()) return false;
    StringBuffer word;
    if (base64)
        ContentCoding::encodeBWord(inData.getData2(), inData.getSize(), charset.getUtf8(), word);
    else
        ContentCoding::encodeQWord(inData.getData2(), inData.getSize(), charset.getUtf8(), word);
    if (word.getSize() == 0) return false;
    m_node->setContent(word.getString());
    return true;
}

bool ClsXml::QEncodeContent(XString& charset, DataBuffer& inData)
{
    return runNoThrow(false, [&] { return encodeContentWord(charset, inData, false); });
}

bool ClsXml::BEncodeContent(XString& charset, DataBuffer& inData)
{
    return runNoThrow(false, [&] { return encodeContentWord(charset, inData, true); });
}

bool ClsXml::DecodeContent(DataBuffer& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        const char* content = m_node->getContent();
        if (stristr(content, "?Q?") == nullptr && stristr(content, "?B?") == nullptr)
            return out.append(content, m_node->getContentSize());
        const StringBuffer text(content, m_node->getContentSize());
        ContentCoding coder;
        coder.decodeRfc2047Raw(text, out);
        return true;
    });
}

bool ClsXml::SetBinaryContent(DataBuffer& data)
{
    CallFrame frame(*this, "SetBinaryContent");
    return frame.run(false, [&] {
        StringBuffer text;
        ContentCoding coder;
        coder.encodeBase64(data.getData2(), data.getSize(), text);
        m_node->setContent(text.getString());
        return true;
    });
}

bool ClsXml::GetBinaryContent(DataBuffer& out)
{
    if (!m_node->hasContent()) {
        out.clear();
        return true;
    }
    CallFrame frame(*this, "GetBinaryContent");
    return frame.run(false, [&] {
        u32 length = 0;
        bool ok = false;
        u8* bytes = ContentCoding::decodeBase64Checked(m_node->getContent(),
                                                       m_node->getContentSize(), &length, &ok);
        if (!ok) {
            std::free(bytes);
            m_log.logError("Failed to decode base64 data");
            out.clear();
            return false;
        }
        if (bytes != nullptr)
            out.takeData(bytes, length);
        else
            out.clear();
        return true;
    });
}

} // namespace varnock
