// The Xml object's content codings that need nothing above the text layer: RFC 2047 encoded words
// and the Base64 text that carries binary data. The members that compress and encrypt it are
// defined where compression and encryption live (zip/ClsXml_zip.cpp, crypto/ClsXml_crypt.cpp).

#include <varnock/xml/ClsXml.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/TreeNode.h>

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

void ClsXml::setContentBase64(const DataBuffer& bytes)
{
    StringBuffer text;
    ContentCoding coder;
    coder.encodeBase64(bytes.getData2(), bytes.getSize(), text);
    m_node->setContent(text.getString());
}

bool ClsXml::decodeContentBase64(DataBuffer& out)
{
    out.clear();
    ContentCoding coder;
    return coder.decodeBase64ToDataBuffer(m_node->getContent(), m_node->getContentSize(), out);
}

} // namespace varnock
