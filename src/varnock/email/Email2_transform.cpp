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

// ---- Links in HTML text. One pass each, over 8-bit text; nothing here parses HTML beyond
// finding tags by their first bytes.

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool matchesNoCase(const std::string& text, size_t at, const char* word)
{
    for (size_t i = 0; word[i]; ++i)
        if (at + i >= text.size() || lowerAscii(text[at + i]) != word[i]) return false;
    return true;
}

void appendUtf8(unsigned long cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one escape at text[i] into out: "%XX" whose first hex digit is below 8, or "&#NNN;"
// naming a character other than NUL or a surrogate. Returns the bytes consumed, 0 for none.
size_t decodeEscapeAt(const std::string& text, size_t i, std::string& out)
{
    if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) &&
        isHexDigit(text[i + 2]) && hexValue(text[i + 1]) < 8) {
        const int v = hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]);
        if (v == 0) return 0;
        out += static_cast<char>(v);
        return 3;
    }
    if (text[i] == '&' && i + 2 < text.size() && text[i + 1] == '#') {
        size_t j = i + 2;
        unsigned long cp = 0;
        while (j < text.size() && j - i < 10 && text[j] >= '0' && text[j] <= '9')
            cp = cp * 10 + static_cast<unsigned long>(text[j++] - '0');
        if (j == i + 2 || j >= text.size() || text[j] != ';') return 0;
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        appendUtf8(cp, out);
        return j + 1 - i;
    }
    return 0;
}

std::string decodeEscapes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t used = decodeEscapeAt(text, i, out);
        if (used) {
            i += used;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Declarations ("<!DOCTYPE ...>", not comments) are dropped; inside each "<a " tag the escapes
// are decoded. Text outside anchor tags is kept byte for byte.
std::string decodeAnchorTags(const std::string& html)
{
    std::string out;
    out.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        if (html[i] == '<' && i + 1 < html.size() && html[i + 1] == '!' &&
            html.compare(i, 4, "<!--") != 0) {
            const size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            i = end + 1;
            continue;
        }
        if (html[i] == '<' && i + 2 < html.size() && lowerAscii(html[i + 1]) == 'a' &&
            (html[i + 2] == ' ' || html[i + 2] == '\t' || html[i + 2] == '\r' ||
             html[i + 2] == '\n')) {
            const size_t end = html.find('>', i);
            const size_t stop = end == std::string::npos ? html.size() : end + 1;
            out += decodeEscapes(html.substr(i, stop - i));
            i = stop;
            continue;
        }
        out += html[i++];
    }
    return out;
}

// How far a link is read; a longer one is taken as cut there, so overlapping links cannot make
// the scan quadratic in the length of the text.
constexpr size_t kMaxLinkScan = 2048;

bool endsHostCandidate(char c)
{
    return c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' || c == '\t' || c == '\r' ||
           c == '\n';
}

bool cutsHost(char c)
{
    return std::strchr("/+?&%)\\;:", c) != nullptr;
}

// "http://" + the host of the text that follows a scheme or "mailto:" at text[from]: escapes
// decoded, a user@ part dropped, cut at the first character that ends a host name.
void appendHostAt(const std::string& text, size_t from, std::vector<StringBuffer>& out)
{
    size_t end = from;
    while (end < text.size() && end - from < kMaxLinkScan && !endsHostCandidate(text[end]))
        ++end;
    std::string candidate = decodeEscapes(text.substr(from, end - from));
    const size_t slash = candidate.find('/');
    const size_t at = candidate.rfind('@', slash);
    if (at != std::string::npos) candidate.erase(0, at + 1);
    size_t cut = 0;
    while (cut < candidate.size() && !cutsHost(candidate[cut]) &&
           !endsHostCandidate(candidate[cut]))
        ++cut;
    candidate.resize(cut);
    if (candidate.find('.') == std::string::npos) return;
    out.emplace_back("http://");
    out.back().append(candidate.c_str());
}

// Every "http://", every href value with a scheme, and every "mailto:" address.
void collectLinkedHosts(const std::string& html, std::vector<StringBuffer>& out)
{
    for (size_t i = 0; i < html.size(); ++i) {
        const char c = lowerAscii(html[i]);
        if (c == 'h' && matchesNoCase(html, i, "http://")) {
            appendHostAt(html, i + 7, out);
            i += 6;
        } else if (c == 'h' && matchesNoCase(html, i, "href=")) {
            // A plain "http://" value is found by the scan itself; this takes the other schemes
            // and the values whose scheme is hidden behind escapes.
            size_t v = i + 5;
            if (v < html.size() && (html[v] == '"' || html[v] == '\'')) ++v;
            size_t end = v;
            while (end < html.size() && end - v < kMaxLinkScan && !endsHostCandidate(html[end]))
                ++end;
            if (matchesNoCase(html, v, "http://")) continue;
            const std::string value = decodeEscapes(html.substr(v, end - v));
            const size_t scheme = value.find("://");
            if (scheme != std::string::npos && scheme > 0 &&
                value.find_first_of("/?#") == scheme + 1)
                appendHostAt(value, scheme + 3, out);
        } else if (c == 'm' && matchesNoCase(html, i, "mailto:")) {
            appendHostAt(html, i + 7, out);
            i += 6;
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

void Email2::unSpamify()
{
    Email2* html = getHtmlAltPart();
    if (!html) return;
    DataBuffer body;
    html->getFirstTextBody(body);
    if (body.getSize() == 0) return;
    const std::string decoded = decodeAnchorTags(
        std::string(reinterpret_cast<const char*>(body.getData2()), body.getSize()));
    DataBuffer stored;
    stored.append(decoded.data(), static_cast<u32>(decoded.size()));
    setHtmlBody(stored);
}

void Email2::getLinkedHosts(std::vector<StringBuffer>& out)
{
    Email2* plain = getPlainTextAltPart();
    if (plain && plain != this) plain->getLinkedHosts(out);
    Email2* html = getHtmlAltPart();
    if (html && html != this) html->getLinkedHosts(out);
    const DataBuffer* leaf = getFirstLeafBody();
    if (!leaf || leaf->getSize() == 0) return;
    collectLinkedHosts(decodeAnchorTags(std::string(reinterpret_cast<const char*>(leaf->getData2()),
                                                    leaf->getSize())),
                       out);
}

} // namespace varnock
