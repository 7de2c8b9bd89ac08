// Email2: header fields, the cached content values, sender and recipients, identifiers and
// dates, and RFC 2047 words.
//
// Header values are held decoded (MimeField): the words a caller hands in are decoded when the
// field is set, and the renderer encodes again in the charset the e-mail is written in. The word
// encoders here convert UTF-8 text into the charset they name, or name "utf-8" when the text does
// not convert whole, so a label never misstates the bytes of its word.
#include <varnock/email/Email2.h>
#include <varnock/email/EmailTextHelp.h>

#include <varnock/foundation/DateParser.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/PlatformRandom.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace varnock {

using emailtext::beginsNoCase;

namespace {

bool nameIs(const char* name, const char* what)
{
    return StringBuffer(name).equalsIgnoreCase(what);
}

void newUuid(StringBuffer& out)
{
    u8 r[16];
    secureRandomBytes(r, sizeof r);
    r[6] = static_cast<u8>((r[6] & 0x0F) | 0x40);
    r[8] = static_cast<u8>((r[8] & 0x3F) | 0x80);
    char text[37];
    snprintf(text, sizeof text,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", r[0], r[1],
             r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14],
             r[15]);
    out.append(text);
}

std::atomic<u32> g_filenameCounter{0};

} // namespace

// ---- Header fields

bool Email2::getHeaderField(const char* name, StringBuffer& out) const
{
    return name && m_header.getFieldValue(name, out);
}

bool Email2::getHeaderFieldName(int index, StringBuffer& out) const
{
    return m_header.getFieldNameAt(index, out);
}

bool Email2::getHeaderFieldValue(int index, StringBuffer& out) const
{
    return m_header.getFieldValueAt(index, out);
}

void Email2::getHeaderText(StringBuffer& out) const
{
    m_header.getHeaderText(out, nullptr, m_charset);
}

void Email2::setHeaderField(const char* name, const char* value)
{
    if (!name || !*name) return;
    if (nameIs(name, "Content-Transfer-Encoding"))
        setTransferEncoding(value);
    else if (nameIs(name, "Content-ID"))
        setContentId(value);
    else if (nameIs(name, "Date"))
        setDate(value);
    else if (nameIs(name, "From"))
        setFrom(value);
    else if (nameIs(name, "Reply-To"))
        setReplyTo(value);
    else
        m_header.setField(name, value);
}

void Email2::clearContentCache()
{
    m_contentType.clear();
    m_name.clear();
    m_protocol.clear();
    m_micalg.clear();
    m_boundary.clear();
    m_smimeType.clear();
    m_charset.clear();
    m_formatFlowed = false;
}

void Email2::removeHeaderField(const char* name)
{
    if (!name) return;
    m_header.removeField(name);
    if (nameIs(name, "to"))
        clearTo();
    else if (nameIs(name, "cc"))
        clearCc();
    else if (nameIs(name, "content-type"))
        clearContentCache();
    else if (nameIs(name, "Content-Disposition")) {
        m_disposition.clear();
        m_filename.clear();
    } else if (nameIs(name, "Content-Transfer-Encoding"))
        m_transferEncoding.clear();
    else if (nameIs(name, "Content-ID"))
        m_contentId.clear();
    else if (nameIs(name, "From")) {
        m_pendingFromName.clear();
        m_from.reset();
    }
}

// ---- Content fields

void Email2::setContentType(const char* type, const char* name, const char* protocol,
                            const char* micalg, const Charset* charset, const char* boundary,
                            const char* smimeType, const char* typeParam)
{
    StringBuffer t(type ? type : "");
    t.trimWhitespace();
    if (t.getSize() == 0) t.setStringSb(m_contentType.getSize() ? m_contentType : "text/plain");
    // The arguments may be this node's own cached values: copy them before clearing.
    const StringBuffer nameV(name ? name : ""), protocolV(protocol ? protocol : ""),
        micalgV(micalg ? micalg : ""), boundaryV(boundary ? boundary : ""),
        smimeV(smimeType ? smimeType : ""), typeParamV(typeParam ? typeParam : "");
    Charset cs;
    if (charset) cs.copyFrom(*charset);
    m_contentType.setStringSb(t);
    m_name.clear();
    m_protocol.clear();
    m_micalg.clear();
    m_boundary.clear();
    m_smimeType.clear();
    m_typeParam.clear();

    StringBuffer v(t);
    if (!beginsNoCase(t, "text") && !beginsNoCase(typeParamV, "text") &&
        !t.containsNoCase("multipart/signed") && !beginsNoCase(t, "message")) {
        v.append(";");
    } else {
        if (cs.getCodePage() != 0) {
            v.append("; charset=\"");
            v.append(cs.getName());
            v.append("\";");
        }
        m_charset.copyFrom(cs);
    }
    auto param = [&](const StringBuffer& value, StringBuffer& cache, const char* lead,
                     bool quoted) {
        if (value.getSize() == 0) return;
        if (v.lastChar() != ';') v.append(";");
        v.append(lead);
        if (quoted) v.append("\"");
        v.appendSb(value);
        if (quoted) v.append("\"");
        v.append(";");
        cache.setStringSb(value);
    };
    param(typeParamV, m_typeParam, " type=", true);
    param(boundaryV, m_boundary, "\r\n\tboundary=", true);
    param(nameV, m_name, "\r\n\tname=", true);
    param(protocolV, m_protocol, "\r\n\tprotocol=", true);
    param(micalgV, m_micalg, "\r\n\tmicalg=", false);
    param(smimeV, m_smimeType, "\r\n\tsmime-type=", false);
    if (m_formatFlowed && t.equalsIgnoreCase("text/plain")) v.append("\r\n\tformat=flowed;");
    v.trimWhitespace();
    if (v.lastChar() == ';') v.shorten(1);
    v.trimWhitespace();
    m_header.setField("Content-Type", v.getString());
}

void Email2::setContentDisposition(const char* disposition, const char* filename)
{
    m_disposition.setString(disposition);
    m_filename.setString(filename);
    StringBuffer v(disposition ? disposition : "");
    if (filename) {
        v.append("; filename=\"");
        v.append(filename);
        v.append("\"");
    }
    m_header.setField("Content-Disposition", v.getString());
}

void Email2::setTransferEncoding(const char* encoding)
{
    m_transferEncoding.setString(encoding);
    m_transferEncoding.trimWhitespace();
    m_header.setField("Content-Transfer-Encoding", encoding);
}

void Email2::setContentId(const char* id)
{
    m_contentId.setString(id);
    m_header.setField("Content-ID", id);
}

bool Email2::charsetNeedsBase64(int codePage)
{
    Charset cs;
    cs.setByCodePage(codePage);
    if (cs.getCodePage() == 0) {
        // A page without canonical name: the same ranges.
        return codePage >= 50000 || codePage == 874 || (codePage >= 901 && codePage <= 999) ||
               (codePage >= 20833 && codePage <= 21999) || codePage == 1200 || codePage == 1201 ||
               codePage == 1361 || codePage == 10001 || codePage == 10002 || codePage == 10003 ||
               codePage == 10021;
    }
    return cs.isCjkThaiOrUnicode();
}

void Email2::setEncodingForCodePage(int codePage)
{
    if (codePage == codepage::kUsAscii)
        setTransferEncoding("7bit");
    else if (charsetNeedsBase64(codePage))
        setTransferEncoding("base64");
    else
        setTransferEncoding("quoted-printable");
}

void Email2::setContentTypeTypeParam(const char* typeParam)
{
    const StringBuffer type(m_contentType), name(m_name), protocol(m_protocol), micalg(m_micalg),
        boundary(m_boundary), smime(m_smimeType);
    const Charset cs(m_charset);
    setContentType(type.getString(), name.getString(), protocol.getString(), micalg.getString(),
                   &cs, boundary.getString(), smime.getString(), typeParam);
}

void Email2::refreshContentType()
{
    const StringBuffer typeParam(m_typeParam);
    setContentTypeTypeParam(typeParam.getString());
}

// ---- Identifiers and dates

void Email2::generateMessageId()
{
    StringBuffer domain(getMessageIdDomain().c_str());
    m_messageIdDomainPending = false;
    if (domain.getSize() == 0 && m_from) {
        const char* at = strrchr(m_from->getAddressStr(), '@');
        if (at && at[1]) domain.setString(at + 1);
    }
    if (domain.getSize() == 0) {
        domain.setString("unknown");
        m_messageIdDomainPending = true;
    }
    StringBuffer id("<VARNOCK-MID-");
    newUuid(id);
    id.append("@");
    id.appendSb(domain);
    id.append(">");
    m_header.setField("Message-ID", id.getString());
}

void Email2::generateContentId()
{
    StringBuffer id("<VARNOCK-CID-");
    newUuid(id);
    id.append(">");
    setContentId(id.getString());
}

void Email2::setDate(const char* text)
{
    if (text) {
        SYSTEMTIME parsed{};
        if (DateParser::parseRfc822Date(text, &parsed)) m_date = parsed;
    }
    m_header.setField("Date", text);
}

void Email2::setDateNow()
{
    StringBuffer now;
    DateParser::getCurrentDateRfc822(now);
    setDate(now.getString());
}

void Email2::setDefaultMailer()
{
    m_header.setField("X-Mailer", getDefaultMailerText().c_str());
}

void Email2::generateFilename(StringBuffer& out) const
{
    u32 counter = g_filenameCounter.load();
    u32 next;
    do {
        next = counter + 1 > 999 ? 0 : counter + 1;
    } while (!g_filenameCounter.compare_exchange_weak(counter, next));
    const u32 tick = static_cast<u32>(readTimeStampCounter() & 0xFFFFFFu);
    char name[64];
    snprintf(name, sizeof name, "e_%04d%02d%02d_%02d%02d%02d_%06x%03x.eml", m_date.wYear,
             m_date.wMonth, m_date.wDay, m_date.wHour, m_date.wMinute, m_date.wSecond, tick,
             counter);
    out.append(name);
}

// ---- Sender

void Email2::addReturnPathIfMissing()
{
    if (!m_from || m_header.hasField("return-path")) return;
    m_header.addField("return-path", m_from->getAddressStr());
}

void Email2::rewriteFromField()
{
    if (!m_from) return;
    StringBuffer full;
    m_from->getFullAddress(full);
    m_header.setField("From", full.getString());
    // A Message-ID made before the sender was known takes the sender's domain now.
    if (m_messageIdDomainPending && m_header.hasField("Message-ID")) generateMessageId();
}

void Email2::setFrom(const char* text)
{
    if (!text) return;
    const StringBuffer sb(text);
    std::unique_ptr<Rfc822Address> a = Rfc822Address::createFromText(&sb, nullptr);
    if (!a) return;
    m_from = std::move(a);
    m_pendingFromName.clear();
    rewriteFromField();
    addReturnPathIfMissing();
}

void Email2::setFromName(const char* name)
{
    m_pendingFromName.clear();
    if (m_from) {
        StringBuffer address;
        m_from->getAddress(address);
        m_from.reset(new Rfc822Address(name && *name ? name : nullptr, address.getString(), false));
        rewriteFromField();
    } else if (name && *name) {
        m_pendingFromName.setString(name);
    }
}

void Email2::setFromAddress(const char* address)
{
    if (!address || !strchr(address, '@')) return;
    if (!m_from) {
        m_from.reset(new Rfc822Address(
            m_pendingFromName.getSize() ? m_pendingFromName.getString() : nullptr, address, false));
        m_pendingFromName.clear();
    } else {
        m_from->setAddress(address);
    }
    rewriteFromField();
    addReturnPathIfMissing();
}

void Email2::setReplyTo(const char* text)
{
    if (!text) return;
    const StringBuffer sb(text);
    std::unique_ptr<Rfc822Address> a = Rfc822Address::createFromText(&sb, nullptr);
    if (!a) {
        // An empty value still removes the field, as for every other field.
        if (sb.getSize() == 0) m_header.removeField("Reply-To");
        return;
    }
    StringBuffer full;
    a->getFullAddress(full);
    m_header.setField("Reply-To", full.getString());
}

void Email2::getFrom(StringBuffer& out) const
{
    if (m_from) m_from->getFullAddress(out);
}

void Email2::getFromDecoded(StringBuffer& out) const
{
    if (m_from) m_from->getFullAddressDecoded(out);
}

void Email2::getFromAddress(StringBuffer& out) const
{
    if (m_from) m_from->getAddress(out);
}

void Email2::getFromName(StringBuffer& out) const
{
    if (m_from)
        m_from->getName(out);
    else
        out.appendSb(m_pendingFromName);
}

void Email2::getFromNameDecoded(StringBuffer& out) const
{
    if (m_from) {
        m_from->getNameDecoded(out);
        return;
    }
    StringBuffer name(m_pendingFromName);
    ContentCoding().decodeRfc2047ToUtf8(name);
    out.appendSb(name);
}

void Email2::getEnvelopeSender(StringBuffer& out) const
{
    auto clean = [](StringBuffer& s) {
        s.removeCharOccurrences('<');
        s.removeCharOccurrences('>');
        s.trimWhitespace();
    };
    StringBuffer v;
    m_header.getFieldValue("return-path", v);
    clean(v);
    if (v.getSize() == 0 && m_from) {
        m_from->getAddress(v);
        clean(v);
    }
    if (v.getSize() == 0) {
        StringBuffer fromText;
        if (m_header.getFieldValue("from", fromText)) {
            std::unique_ptr<Rfc822Address> a = Rfc822Address::createFromText(&fromText, nullptr);
            if (a) a->getAddress(v);
            clean(v);
        }
    }
    if (v.getSize() == 0) {
        m_header.getFieldValue("reply-to", v);
        clean(v);
    }
    out.setStringSb(v);
}

// ---- Recipients

namespace {

void joinFull(const OwnedPtrArray<Rfc822Address>& list, bool decoded, const char* sep,
              StringBuffer& out)
{
    bool first = true;
    for (int i = 0; i < list.getSize(); ++i) {
        StringBuffer one;
        if (decoded)
            list.elementAt(i)->getFullAddressDecoded(one);
        else
            list.elementAt(i)->getFullAddress(one);
        if (one.getSize() == 0) continue;
        if (!first) out.append(sep);
        out.appendSb(one);
        first = false;
    }
}

// A recipient must have an address with an at sign once the constructor has cleaned it; a
// text without one (a name, a typo) is refused rather than sent to as a local mailbox.
bool addOne(OwnedPtrArray<Rfc822Address>& list, const char* name, const char* address)
{
    if (!address || !*address) return false;
    std::unique_ptr<Rfc822Address> a(
        new Rfc822Address(name && *name ? name : nullptr, address, false));
    if (!strchr(a->getAddressStr(), '@')) return false;
    list.append(std::move(a));
    return true;
}

} // namespace

void Email2::rewriteToField()
{
    StringBuffer v;
    getToList(v, false);
    m_header.setField("To", v.getString());
}

void Email2::rewriteCcField()
{
    StringBuffer v;
    getCcList(v, false);
    m_header.setField("Cc", v.getString());
}

bool Email2::addTo(const char* name, const char* address)
{
    if (!addOne(m_to, name, address)) return false;
    rewriteToField();
    return true;
}

bool Email2::addCc(const char* name, const char* address)
{
    if (!addOne(m_cc, name, address)) return false;
    rewriteCcField();
    return true;
}

bool Email2::addBcc(const char* name, const char* address)
{
    return addOne(m_bcc, name, address);
}

int Email2::addMultiple(OwnedPtrArray<Rfc822Address>& list, const char* text, LogBase* log)
{
    if (!text) return 0;
    StringBuffer copy(text);
    ContentCoding cc;
    if (copy.containsNoCase("?Q?") || copy.containsNoCase("?B?")) {
        bool protectedAny = false;
        cc.decodeRfc2047Addresses(copy, &protectedAny);
        const int n = Rfc822Address::parseAddressList(copy.getString(), list, true, log);
        if (protectedAny) {
            // Delimiters that came out of words belong to display names, never to the syntax.
            for (int i = 0; i < list.getSize(); ++i) {
                Rfc822Address* a = list.elementAt(i);
                StringBuffer name;
                a->getName(name);
                if (!name.contains("_")) continue;
                ContentCoding::restoreAddressDelimiters(name);
                StringBuffer addr;
                a->getAddress(addr);
                list.deleteAt(i);
                list.insertAt(i, std::unique_ptr<Rfc822Address>(
                                     new Rfc822Address(name.getString(), addr.getString(), false)));
            }
        }
        return n;
    }
    return Rfc822Address::parseAddressList(copy.getString(), list, true, log);
}

int Email2::addMultipleTo(const char* list, LogBase* log)
{
    if (!list) return 0;
    const int n = addMultiple(m_to, list, log);
    rewriteToField();
    return n;
}

int Email2::addMultipleCc(const char* list, LogBase* log)
{
    if (!list) return 0;
    const int n = addMultiple(m_cc, list, log);
    rewriteCcField();
    return n;
}

int Email2::addMultipleBcc(const char* list, LogBase* log)
{
    return list ? addMultiple(m_bcc, list, log) : 0;
}

void Email2::clearTo()
{
    m_to.clear();
    m_header.removeField("To");
}

void Email2::clearCc()
{
    m_cc.clear();
    m_header.removeField("Cc");
}

void Email2::clearBcc()
{
    m_bcc.clear();
}

namespace {

enum class AddrPart { Full, FullDecoded, NameDecoded, Address };

bool getAddr(const OwnedPtrArray<Rfc822Address>& list, int index, AddrPart what, StringBuffer& out)
{
    const Rfc822Address* a = list.elementAt(index);
    if (!a) return false;
    switch (what) {
    case AddrPart::Full:
        a->getFullAddress(out);
        break;
    case AddrPart::FullDecoded:
        a->getFullAddressDecoded(out);
        break;
    case AddrPart::NameDecoded:
        a->getNameDecoded(out);
        break;
    case AddrPart::Address:
        a->getAddress(out);
        break;
    }
    return true;
}

} // namespace

bool Email2::getTo(int i, StringBuffer& o) const
{
    return getAddr(m_to, i, AddrPart::Full, o);
}
bool Email2::getCc(int i, StringBuffer& o) const
{
    return getAddr(m_cc, i, AddrPart::Full, o);
}
bool Email2::getBcc(int i, StringBuffer& o) const
{
    return getAddr(m_bcc, i, AddrPart::Full, o);
}
bool Email2::getToDecoded(int i, StringBuffer& o) const
{
    return getAddr(m_to, i, AddrPart::FullDecoded, o);
}
bool Email2::getCcDecoded(int i, StringBuffer& o) const
{
    return getAddr(m_cc, i, AddrPart::FullDecoded, o);
}
bool Email2::getBccDecoded(int i, StringBuffer& o) const
{
    return getAddr(m_bcc, i, AddrPart::FullDecoded, o);
}
bool Email2::getToNameDecoded(int i, StringBuffer& o) const
{
    return getAddr(m_to, i, AddrPart::NameDecoded, o);
}
bool Email2::getCcNameDecoded(int i, StringBuffer& o) const
{
    return getAddr(m_cc, i, AddrPart::NameDecoded, o);
}
bool Email2::getBccNameDecoded(int i, StringBuffer& o) const
{
    return getAddr(m_bcc, i, AddrPart::NameDecoded, o);
}
bool Email2::getToAddr(int i, StringBuffer& o) const
{
    return getAddr(m_to, i, AddrPart::Address, o);
}
bool Email2::getCcAddr(int i, StringBuffer& o) const
{
    return getAddr(m_cc, i, AddrPart::Address, o);
}
bool Email2::getBccAddr(int i, StringBuffer& o) const
{
    return getAddr(m_bcc, i, AddrPart::Address, o);
}

void Email2::getToList(StringBuffer& out, bool decoded) const
{
    joinFull(m_to, decoded, ", ", out);
}

void Email2::getCcList(StringBuffer& out, bool decoded) const
{
    joinFull(m_cc, decoded, ", ", out);
}

void Email2::getBccAddrList(StringBuffer& out) const
{
    bool first = true;
    for (int i = 0; i < m_bcc.getSize(); ++i) {
        const char* a = m_bcc.elementAt(i)->getAddressStr();
        if (!*a) continue;
        if (!first) out.append(",");
        out.append(a);
        first = false;
    }
}

void Email2::getToEncoded(int index, StringBuffer& out) const
{
    if (const Rfc822Address* a = m_to.elementAt(index)) getAddressEncoded(*a, out);
}

void Email2::getCcEncoded(int index, StringBuffer& out) const
{
    if (const Rfc822Address* a = m_cc.elementAt(index)) getAddressEncoded(*a, out);
}

namespace {

void joinEncoded(const Email2& e, const OwnedPtrArray<Rfc822Address>& list, StringBuffer& out)
{
    bool first = true;
    for (int i = 0; i < list.getSize(); ++i) {
        StringBuffer one;
        e.getAddressEncoded(*list.elementAt(i), one);
        if (one.getSize() == 0) continue;
        if (!first) out.append(",\r\n ");
        out.appendSb(one);
        first = false;
    }
}

} // namespace

void Email2::getToListEncoded(StringBuffer& out) const
{
    joinEncoded(*this, m_to, out);
}

void Email2::getCcListEncoded(StringBuffer& out) const
{
    joinEncoded(*this, m_cc, out);
}

void Email2::copyRecipientsFrom(const Email2& other)
{
    for (int i = 0; i < other.m_to.getSize(); ++i) {
        StringBuffer full;
        other.m_to.elementAt(i)->getFullAddress(full);
        addMultipleTo(full.getString(), nullptr);
    }
    for (int i = 0; i < other.m_cc.getSize(); ++i) {
        StringBuffer full;
        other.m_cc.elementAt(i)->getFullAddress(full);
        addMultipleCc(full.getString(), nullptr);
    }
    for (int i = 0; i < other.m_bcc.getSize(); ++i) {
        StringBuffer full;
        other.m_bcc.elementAt(i)->getFullAddress(full);
        addMultipleBcc(full.getString(), nullptr);
    }
}

void Email2::getAllRecipientAddresses(std::vector<std::string>& out) const
{
    for (const OwnedPtrArray<Rfc822Address>* list : {&m_to, &m_cc, &m_bcc})
        for (int i = 0; i < list->getSize(); ++i) {
            const char* a = list->elementAt(i)->getAddressStr();
            if (*a) out.emplace_back(a);
        }
}

// ---- RFC 2047 words

namespace {

const char* const kBWordCharsets[] = {
    "shift_jis",  "shift-jis",    "iso-2022-jp", "euc-jp",      "euc-kr",     "iso-2022-kr",
    "gb2312",     "hz-gb-2312",   "euc-cn",      "cp-936",      "euc-tw",     "big5",
    "cp-950",     "cp-932",       "tis-620",     "windows-874", "iso-8859-9", "windows-1254",
    "iso-8859-6", "windows-1256", "cp-1256"};

bool prefersB(const char* charset)
{
    if (!charset) return false;
    for (const char* c : kBWordCharsets)
        if (StringBuffer(charset).equalsIgnoreCase(c)) return true;
    return false;
}

// Skips a UTF-8 byte-order mark; false when nothing remains.
bool skipBom(const u8*& p, u32& n, const char* charset)
{
    if (n >= 3 && StringBuffer(charset).equalsIgnoreCase("utf-8") && p[0] == 0xEF && p[1] == 0xBB &&
        p[2] == 0xBF) {
        p += 3;
        n -= 3;
    }
    return n > 0;
}

} // namespace

void Email2::encodeWord(const void* bytes, u32 n, const char* charset, StringBuffer& out)
{
    if (!bytes) return;
    if (prefersB(charset))
        bEncodeWord(bytes, n, charset, out);
    else
        qEncodeWord(bytes, n, charset, out);
}

void Email2::bEncodeWord(const void* bytes, u32 n, const char* charset, StringBuffer& out)
{
    if (!bytes || !charset || n == 0) return;
    const u8* p = static_cast<const u8*>(bytes);
    if (!skipBom(p, n, charset)) return;
    ContentCoding::encodeBWord(p, n, charset, out);
}

void Email2::qEncodeWord(const void* bytes, u32 n, const char* charset, StringBuffer& out)
{
    if (!bytes || !charset || n == 0) return;
    const u8* p = static_cast<const u8*>(bytes);
    if (!skipBom(p, n, charset)) return;
    ContentCoding::encodeQWord(p, n, charset, out);
}

bool Email2::encodeHeaderTextAs(const char* text, bool useB, StringBuffer& out) const
{
    if (!text || !*text) return false;
    const StringBuffer t(text);
    if (t.contains(useB ? "?B?" : "?Q?") || t.contains(useB ? "?b?" : "?q?")) {
        out.appendSb(t);
        return true;
    }
    // The text is UTF-8. It goes into words in the e-mail charset when it converts whole;
    // otherwise it stays UTF-8 and the words say so.
    const int cp = m_charset.getCodePage();
    DataBuffer bytes;
    StringBuffer label;
    bool converted = false;
    if (t.is7bit()) {
        bytes.append(t.getString(), t.getSize());
        label.setString(cp ? m_charset.getName() : "us-ascii");
        converted = true;
    } else if (cp != 0 && cp != codepage::kUtf8 && cp != codepage::kUtf16Le &&
               cp != codepage::kUtf16Be) {
        EncodingConvert conv;
        converted = conv.convert(codepage::kUtf8, cp, reinterpret_cast<const u8*>(t.getString()),
                                 t.getSize(), bytes) &&
                    bytes.getSize() > 0;
        if (converted) label.setString(m_charset.getName());
    }
    if (!converted) {
        bytes.clear();
        bytes.append(t.getString(), t.getSize());
        label.setString("utf-8");
    }
    ContentCoding cc;
    if (useB)
        cc.encodeBWords(bytes.getData2(), bytes.getSize(), label.getString(), out);
    else
        cc.encodeQWords(bytes.getData2(), bytes.getSize(), label.getString(), out);
    return true;
}

void Email2::qEncodeHeaderText(const char* text, StringBuffer& out) const
{
    encodeHeaderTextAs(text, false, out);
}

void Email2::bEncodeHeaderText(const char* text, StringBuffer& out) const
{
    encodeHeaderTextAs(text, true, out);
}

void Email2::encodeHeaderText(const char* text, StringBuffer& out) const
{
    if (!text) return;
    const StringBuffer t(text);
    if (t.contains("?Q?") || t.contains("?B?") || t.contains("?q?") || t.contains("?b?")) {
        out.appendSb(t);
        return;
    }
    if (charsetNeedsBase64(m_charset.getCodePage()))
        bEncodeHeaderText(text, out);
    else
        qEncodeHeaderText(text, out);
}

void Email2::getAddressEncoded(const Rfc822Address& address, StringBuffer& out) const
{
    StringBuffer full;
    if (address.nameIsEmpty()) {
        address.getFullAddress(out);
        return;
    }
    address.getFullAddressDecoded(full);
    if (full.is7bit()) {
        out.appendSb(full);
        return;
    }
    encodeAddressDisplayName(full.getString(), out);
}

void Email2::encodeAddressDisplayName(const char* text, StringBuffer& out) const
{
    if (!text) return;
    StringBuffer copy(text);
    copy.removeCharOccurrences('"');
    const char* s = copy.getString();
    const char* at = strrchr(s, '@');
    if (!at) {
        out.appendSb(copy);
        return;
    }
    // The address starts at the blank or '<' before its last '@'.
    const char* p = at;
    while (p > s && p[-1] != ' ' && p[-1] != '\t' && p[-1] != '<')
        --p;
    const char* addrStart = p;
    if (addrStart > s && addrStart[-1] == '<') --addrStart;
    const char* nameEnd = addrStart;
    while (nameEnd > s && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t'))
        --nameEnd;
    if (nameEnd == s) {
        out.appendSb(copy);
        return;
    }
    const StringBuffer name(s, static_cast<unsigned>(nameEnd - s));
    encodeHeaderText(name.getString(), out);
    if (*addrStart != ' ') out.append(" ");
    out.append(addrStart);
}

} // namespace varnock
