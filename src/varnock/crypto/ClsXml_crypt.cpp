// The Xml object's content encryption: AES-128 CBC under MD5 of the password through the AES
// interop object, carried in the content as Base64 text. Decryption checks the padding the
// password leaves, so that a wrong password fails the call instead of storing noise.

#include <varnock/xml/ClsXml.h>

#include <varnock/crypto/ClsAesInterop.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/xml/TreeNode.h>

namespace varnock {

bool ClsXml::encryptForContent(DataBuffer& in, XString& password, DataBuffer& out)
{
    out.clear();
    ClsAesInterop aes;
    if (aes.setPassword(password.getUtf8()) && aes.encrypt(in, out)) return true;
    aes.relayErrors(m_log);
    m_log.logError("Failed to encrypt data");
    out.clear();
    return false;
}

bool ClsXml::decryptFromContent(const DataBuffer& in, XString& password, DataBuffer& out)
{
    out.clear();
    ClsAesInterop aes;
    if (aes.setPassword(password.getUtf8()) && aes.decryptVerified(in, out)) return true;
    aes.relayErrors(m_log);
    m_log.logError("Failed to decrypt data");
    out.clear();
    return false;
}

bool ClsXml::EncryptContent(XString& password)
{
    if (!m_node->hasContent()) return true;
    CallFrame frame(*this, "EncryptContent");
    return frame.run(false, [&] {
        DataBuffer plain, encrypted;
        if (!plain.append(m_node->getContent(), m_node->getContentSize()) ||
            !encryptForContent(plain, password, encrypted))
            return false;
        setContentBase64(encrypted);
        return true;
    });
}

bool ClsXml::DecryptContent(XString& password)
{
    if (!m_node->hasContent()) return true;
    CallFrame frame(*this, "DecryptContent");
    return frame.run(false, [&] {
        DataBuffer encrypted, plain;
        if (!decodeContentBase64(encrypted)) {
            m_log.logError("Failed to decrypt data, Base64 data is invalid");
            return false;
        }
        if (!decryptFromContent(encrypted, password, plain)) return false;
        m_node->setContentBytes(plain.getData2(), plain.getSize());
        return true;
    });
}

} // namespace varnock
