// Email2: password encryption of every body, replace patterns, and the copy prepared for a web
// archive.
//
// Body encryption. Each body is enciphered with the password-based AES-128 buffer form and held
// as the Base64 text of the ciphertext, its former transfer encoding kept in
// "x-original-encoding". That form has a fixed IV, so equal bodies gave equal ciphertexts; a new
// encryption therefore puts one random block in front of the body before it is enciphered (in
// CBC the first ciphertext block then serves as a random IV for the rest) and marks the node with
// "x-body-encryption: aes-128-cbc; random-iv". Bodies encrypted the old way, without the mark,
// still decrypt. Neither form has any integrity: a changed ciphertext is not detected unless its
// padding breaks.
//
// Decryption is all or nothing: every body is deciphered into scratch first, and the tree
// changes only when every one succeeded, so a wrong password changes nothing.
#include <varnock/email/Email2.h>
#include <varnock/email/EmailTextHelp.h>

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/platform/PlatformRandom.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/HtmlHelp.h>

#include <cstring>

namespace varnock {

using emailtext::beginsNoCase;

namespace {

constexpr const char* kOriginalEncodingField = "x-original-encoding";
constexpr const char* kBodyEncryptionField = "x-body-encryption";
constexpr const char* kRandomIvForm = "aes-128-cbc; random-iv";
constexpr u32 kBlock = 16;

template <class Visit> void eachNode(Email2* root, Visit visit)
{
    std::vector<Email2*> todo{root};
    while (!todo.empty()) {
        Email2* n = todo.back();
        todo.pop_back();
        visit(*n);
        for (int i = n->getNumParts() - 1; i >= 0; --i)
            todo.push_back(n->getPart(i));
    }
}

// CR is added only before an LF that has none; a lone CR becomes CR LF.
void toCrlf(const std::string& in, std::string& out)
{
    out.clear();
    out.reserve(in.size() + in.size() / 16);
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\n') {
            if (i == 0 || in[i - 1] != '\r') out += '\r';
            out += '\n';
        } else if (c == '\r') {
            out += '\r';
            if (i + 1 >= in.size() || in[i + 1] != '\n') out += '\n';
        } else {
            out += c;
        }
    }
}

void htmlEscape(const std::string& in, std::string& out)
{
    out.clear();
    for (char c : in) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

bool Email2::aesEncrypt(const char* password)
{
    if (!password) return false;
    // Every body is enciphered into scratch first, so a body that cannot be enciphered leaves
    // the whole tree as it was instead of some bodies in the clear.
    std::vector<Email2*> nodes;
    std::vector<StringBuffer> encoded;
    bool ok = true;
    eachNode(this, [&](Email2& n) {
        if (!ok || n.m_body.getSize() == 0) return;
        u8 iv[kBlock];
        if (!secureRandomBytes(iv, sizeof iv)) {
            ok = false;
            return;
        }
        DataBuffer plain;
        plain.append(iv, sizeof iv);
        plain.appendBuffer(n.m_body);
        DataBuffer cipher;
        if (!EasyCrypt::encryptBytes(EasyCrypt::ALGORITHM_AES, 128, password, plain.getData2(),
                                     plain.getSize(), cipher)) {
            ok = false;
            return;
        }
        nodes.push_back(&n);
        encoded.emplace_back();
        ContentCoding().encodeBase64(cipher.getData2(), cipher.getSize(), encoded.back());
    });
    if (!ok) return false;
    for (size_t i = 0; i < nodes.size(); ++i) {
        Email2& n = *nodes[i];
        n.m_body.clear();
        n.m_body.append(encoded[i].getString(), encoded[i].getSize());
        n.m_header.setField(kOriginalEncodingField, n.m_transferEncoding.getString());
        n.m_header.setField(kBodyEncryptionField, kRandomIvForm);
        n.setTransferEncoding("base64");
    }
    return true;
}

bool Email2::aesDecrypt(const char* password, LogBase* log)
{
    if (!password) return false;
    std::vector<Email2*> nodes;
    std::vector<DataBuffer> plain;
    bool ok = true;
    eachNode(this, [&](Email2& n) {
        if (!ok) return;
        nodes.push_back(&n);
        plain.emplace_back();
        if (n.m_body.getSize() == 0) return;
        u32 len = 0;
        u8* bytes = ContentCoding::decodeBase64(reinterpret_cast<const char*>(n.m_body.getData2()),
                                                n.m_body.getSize(), &len);
        DataBuffer cipher;
        if (bytes) cipher.takeData(bytes, len);
        DataBuffer out;
        if (cipher.getSize() == 0 ||
            !EasyCrypt::decryptBytes(EasyCrypt::ALGORITHM_AES, 128, password, cipher.getData2(),
                                     cipher.getSize(), out)) {
            ok = false;
            return;
        }
        StringBuffer form;
        n.m_header.getFieldValue(kBodyEncryptionField, form);
        if (form.equalsIgnoreCase(kRandomIvForm)) {
            if (out.getSize() < kBlock) {
                ok = false;
                return;
            }
            out.removeHead(kBlock);
        }
        plain.back().takeBuffer(out);
    });
    if (!ok) {
        if (log)
            log->logError("A body did not decrypt: wrong password or damaged data; nothing "
                          "was changed.");
        return false;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        Email2& n = *nodes[i];
        n.m_body.takeBuffer(plain[i]);
        StringBuffer original;
        n.m_header.getFieldValue(kOriginalEncodingField, original);
        n.setTransferEncoding(original.getString());
        n.m_header.removeField(kOriginalEncodingField);
        n.m_header.removeField(kBodyEncryptionField);
    }
    return true;
}

void Email2::applyReplacements(const std::vector<std::pair<std::string, std::string>>& patterns)
{
    eachNode(this, [&](Email2& n) {
        for (const auto& p : patterns) {
            if (p.first.empty()) continue;
            const char* key = p.first.c_str();
            const char* value = p.second.c_str();
            if (beginsNoCase(n.m_contentType, "text")) {
                StringBuffer body;
                body.appendData(n.m_body);
                if (body.replaceAll(key, value) > 0) {
                    n.m_body.clear();
                    n.m_body.append(body.getString(), body.getSize());
                }
            }
            StringBuffer subject;
            if (n.m_header.getFieldValue("Subject", subject) && subject.replaceAll(key, value) > 0)
                n.m_header.setField("Subject", subject.getString());
            if (n.m_from && n.m_from->replaceString(key, value)) n.rewriteFromField();
            for (int i = 0; i < n.m_to.getSize(); ++i)
                n.m_to.elementAt(i)->replaceString(key, value);
            StringBuffer list;
            n.getToListEncoded(list);
            n.m_header.setField("To", list.getString());
            for (int i = 0; i < n.m_cc.getSize(); ++i)
                n.m_cc.elementAt(i)->replaceString(key, value);
            list.clear();
            n.getCcListEncoded(list);
            n.m_header.setField("Cc", list.getString());
            for (int i = 0; i < n.m_bcc.getSize(); ++i)
                n.m_bcc.elementAt(i)->replaceString(key, value);
        }
    });
}

std::unique_ptr<Email2>
Email2::cloneWithReplacements(const std::vector<std::pair<std::string, std::string>>& patterns,
                              LogBase* log)
{
    StringBuffer mime;
    renderMime(this, mime, nullptr, log, 0, false);
    std::unique_ptr<Email2> copy = createFromMimeText(mime, false, false, nullptr);
    if (!copy) return nullptr;
    StringBuffer bcc;
    getBccAddrList(bcc);
    copy->addMultipleBcc(bcc.getString(), nullptr);
    copy->m_sendSigned = m_sendSigned;
    copy->m_sendEncrypted = m_sendEncrypted;
    copy->m_encryptForSender = m_encryptForSender;
    copy->m_cryptoSettings.copyFrom(m_cryptoSettings);
    copy->applyReplacements(patterns);
    copy->m_signingCert.setStringSb(m_signingCert);
    copy->m_encryptCert.setStringSb(m_encryptCert);
    return copy;
}

std::unique_ptr<Email2> Email2::cloneForMht(LogBase* log)
{
    std::unique_ptr<Email2> c = clone(log);
    if (!c) return nullptr;
    c->dropAttachments();
    auto wrap = [](const DataBuffer& text, std::string& html) {
        std::string crlf, escaped;
        toCrlf(std::string(reinterpret_cast<const char*>(text.getData2()), text.getSize()), crlf);
        htmlEscape(crlf, escaped);
        html = "<html><head/><body><pre>" + escaped + "</pre></body></html>";
    };
    if (c->isMultipartAlternative() && !c->getHtmlAltPart()) {
        if (Email2* plain = c->getPlainTextAltPart()) {
            DataBuffer text;
            plain->getFirstTextBody(text);
            std::string html;
            wrap(text, html);
            DataBuffer h;
            h.append(html.data(), static_cast<u32>(html.size()));
            c->setHtmlBody(h);
        }
        return c;
    }
    if (c->m_contentType.equalsIgnoreCase("text/plain")) {
        DataBuffer text;
        c->getFirstTextBody(text);
        std::string html;
        wrap(text, html);
        StringBuffer sb(html.c_str());
        HtmlHelp::addCharsetMeta(sb, "utf-8");
        DataBuffer h;
        h.append(sb.getString(), sb.getSize());
        c->setHtmlBody(h);
    }
    return c;
}

} // namespace varnock
