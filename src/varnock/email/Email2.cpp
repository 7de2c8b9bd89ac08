// Email2: construction, plain accessors, type tests, filter terms, sizes and tree primitives.
#include <varnock/email/Email2.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/foundation/DateParser.h>

#include <limits>
#include <mutex>

namespace varnock {

namespace {

// State shared by every Email2 in the process. The static accessors below take the lock for each
// read and write, so threads may change the values while others build messages.
struct ProcessSettings {
    std::mutex lock;
    std::string mailer = "Varnock Mail Library";
    std::string messageIdDomain;
};

// A function-local static is built on first use, once even with several threads, so code running
// during static initialisation elsewhere can already call the accessors.
ProcessSettings& settings()
{
    static ProcessSettings s;
    return s;
}

} // namespace

void Email2::setDefaultMailerText(const char* text)
{
    std::lock_guard<std::mutex> g(settings().lock);
    settings().mailer = text ? text : "";
}

// Returns a copy made under the lock; a reference could change in the caller's hands when another
// thread sets a new text.
std::string Email2::getDefaultMailerText()
{
    std::lock_guard<std::mutex> g(settings().lock);
    return settings().mailer;
}

void Email2::setMessageIdDomain(const char* domain)
{
    std::lock_guard<std::mutex> g(settings().lock);
    settings().messageIdDomain = domain ? domain : "";
}

std::string Email2::getMessageIdDomain()
{
    std::lock_guard<std::mutex> g(settings().lock);
    return settings().messageIdDomain;
}

Email2::Email2()
{
    getSystemTime(&m_date);
    compactStrings();
}

Email2::~Email2() = default;

std::unique_ptr<Email2> Email2::createNewEmail()
{
    std::unique_ptr<Email2> e(new Email2());
    e->initNewMessage();
    e->compactStrings();
    return e;
}

void Email2::initNewMessage()
{
    m_header.setField("MIME-Version", "1.0");
    setDateNow();
    setDefaultMailer();
    generateMessageId();
    setContentType("text/plain", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    setTransferEncoding("7bit");
    setDefaultMailer();
    m_header.setField("X-Priority", "3 (Normal)");
}

// Builds a complete new message and then strips the fields that belong to the top of a message
// only. The content type and transfer encoding stay, which a body part needs.
std::unique_ptr<Email2> Email2::createChildNode()
{
    std::unique_ptr<Email2> e = createNewEmail();
    for (const char* f : {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID"})
        e->m_header.removeField(f);
    // The Message-ID was just removed, so no work on its domain may stay pending for this part.
    e->m_messageIdDomainPending = false;
    return e;
}

void Email2::compactStrings()
{
    for (StringBuffer* sb :
         {&m_pendingFromName, &m_contentType, &m_disposition, &m_transferEncoding, &m_contentId,
          &m_name, &m_protocol, &m_micalg, &m_boundary, &m_smimeType, &m_filename, &m_typeParam,
          &m_signingCert, &m_encryptCert})
        sb->shrinkToFit();
}

void Email2::setSecurityResults(bool receivedSecurity, bool signaturesValid, bool decrypted,
                                int numPartsSigned, int numPartsEncrypted)
{
    m_receivedSecurity = receivedSecurity;
    m_signaturesValid = signaturesValid;
    m_decrypted = decrypted;
    m_numPartsSigned = numPartsSigned;
    m_numPartsEncrypted = numPartsEncrypted;
}

namespace {

// Empty text and text that yields no certificate context both give null, so callers need one test.
// The certificate is built afresh on each call and belongs to the caller.
std::unique_ptr<Certificate> certFromText(const StringBuffer& text, LogBase* log)
{
    if (text.getSize() == 0) return nullptr;
    std::unique_ptr<Certificate> c(new Certificate(text.getString(), text.getSize(), log));
    if (!c->hasContext()) return nullptr;
    return c;
}

} // namespace

std::unique_ptr<Certificate> Email2::getSigningCert(LogBase* log) const
{
    return certFromText(m_signingCert, log);
}

std::unique_ptr<Certificate> Email2::getEncryptCert(LogBase* log) const
{
    return certFromText(m_encryptCert, log);
}

// Moves the certificates over, leaving both arguments empty. Taking from the front keeps their
// order, which matters because the first one is reported as the signer or encrypter. Null entries
// are dropped. The arguments must not be this object's own lists, since those are cleared first.
void Email2::setSecurityCerts(OwnedPtrArray<Certificate>& signers,
                              OwnedPtrArray<Certificate>& encrypters)
{
    m_signerCerts.clear();
    m_encrypterCerts.clear();
    while (!signers.isEmpty()) {
        std::unique_ptr<Certificate> c = signers.removeAt(0);
        if (c) m_signerCerts.append(std::move(c));
    }
    while (!encrypters.isEmpty()) {
        std::unique_ptr<Certificate> c = encrypters.removeAt(0);
        if (c) m_encrypterCerts.append(std::move(c));
    }
}

void Email2::setBodyText(const StringBuffer& text)
{
    m_body.clear();
    m_body.append(text.getString(), text.getSize());
}

void Email2::getContentDisposition(StringBuffer& disposition, StringBuffer& filename) const
{
    disposition.setStringSb(m_disposition);
    filename.setStringSb(m_filename);
}

void Email2::getContentTypeParams(StringBuffer& type, StringBuffer& name, StringBuffer& protocol,
                                  StringBuffer& micalg, Charset& charset, StringBuffer& boundary,
                                  StringBuffer& smimeType, StringBuffer& typeParam) const
{
    type.setStringSb(m_contentType);
    name.setStringSb(m_name);
    protocol.setStringSb(m_protocol);
    micalg.setStringSb(m_micalg);
    charset.copyFrom(m_charset);
    boundary.setStringSb(m_boundary);
    smimeType.setStringSb(m_smimeType);
    typeParam.setStringSb(m_typeParam);
}

// Looks at the first nine characters only, in any letter case: "Multipart/Mixed" passes, and a
// shorter type fails on the length test.
bool Email2::isMultipart() const
{
    return m_contentType.getSize() >= 9 &&
           StringBuffer(m_contentType.getString(), 9).equalsIgnoreCase("multipart");
}

// The count comes from setSecurityResults; the content type alone also suffices, so a bare
// signature part answers true with a count of zero.
bool Email2::getReceivedSigned() const
{
    return m_numPartsSigned > 0 || m_contentType.containsNoCase("pkcs7-signature");
}

bool Email2::getReceivedEncrypted() const
{
    return m_numPartsEncrypted > 0 || m_contentType.containsNoCase("pkcs7-mime");
}

// "body" in any letter case is a pseudo-field answered from the first text body; other names are
// looked up in the header. A null name leaves the output untouched.
void Email2::getTermValue(const char* termName, StringBuffer& out)
{
    if (!termName) return;
    if (StringBuffer(termName).equalsIgnoreCase("body")) {
        DataBuffer body;
        getFirstTextBody(body);
        out.appendData(body);
        return;
    }
    m_header.getFieldValue(termName, out);
}

namespace {

// Work list instead of recursion: a tree of any depth costs no stack.
template <class Node, class Visit> void visitTree(Node* root, Visit visit)
{
    std::vector<Node*> todo{root};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        visit(*n);
        // Pushing in reverse makes the first part come off the stack first. With parts A and B, B
        // is pushed, then A, so A and its whole subtree are visited before B.
        for (int i = n->getNumParts() - 1; i >= 0; --i)
            todo.push_back(n->getPart(i));
    }
}

} // namespace

u32 Email2::estimateSize() const
{
    u64 total = 0;
    visitTree(this, [&](const Email2& n) {
        total += n.m_header.estimateSize();
        total += n.m_body.getSize();
    });
    // The signature allowance is added before the encryption growth, so it grows too: 8000 bytes
    // become 10000 when signed, then 12500 when also encrypted. Only the flags of the node asked
    // are used, not those of its parts.
    if (m_sendSigned) total += 2000;
    if (m_sendEncrypted) total = total * 100 / 80;
    const u64 cap = std::numeric_limits<u32>::max();
    return static_cast<u32>(total > cap ? cap : total);
}

int Email2::getSize() const
{
    StringBuffer headerOnly;
    // A header-only e-mail reports the size recorded in its header, since counting the content
    // held here would leave out the body.
    if (m_header.getFieldValue("VNZ-HeaderOnly", headerOnly) && headerOnly.getSize() > 0) {
        StringBuffer size;
        m_header.getFieldValue("VNZ-Size", size);
        size.trimWhitespace();
        return size.intValue();
    }
    u64 total = 0;
    visitTree(this, [&](const Email2& n) {
        total += n.m_body.getSize();
        total += static_cast<u64>(n.m_header.getSize());
    });
    // The sum is kept in 64 bits and capped at 2147483647, so a huge tree cannot wrap to a
    // negative size.
    const u64 cap = static_cast<u64>(std::numeric_limits<int>::max());
    return static_cast<int>(total > cap ? cap : total);
}

// Takes ownership and clamps the index: with three parts, -1 inserts at the front and 9 at the
// end. Parts from that position on move up by one, so indexes held by callers go stale.
void Email2::insertPart(int index, std::unique_ptr<Email2> part)
{
    if (!part) return;
    if (index < 0) index = 0;
    if (index > getNumParts()) index = getNumParts();
    m_parts.insert(m_parts.begin() + index, std::move(part));
}

// Ownership passes to the caller, and the emptied slot is erased so that the list never keeps a
// null part. Later parts move down by one.
std::unique_ptr<Email2> Email2::detachPart(int index)
{
    if (index < 0 || index >= getNumParts()) return nullptr;
    std::unique_ptr<Email2> p = std::move(m_parts[static_cast<size_t>(index)]);
    m_parts.erase(m_parts.begin() + index);
    return p;
}

// Compares addresses, not content, and looks at direct children only; a part nested deeper gives
// -1.
int Email2::indexOfPart(const Email2* part) const
{
    for (int i = 0; i < getNumParts(); ++i)
        if (m_parts[static_cast<size_t>(i)].get() == part) return i;
    return -1;
}

} // namespace varnock
