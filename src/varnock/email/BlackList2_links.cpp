// Domains linked from texts and e-mails. A text is read as HTML: the escapes inside its anchor
// tags are decoded, then its links ("http://" hosts, href values, mailto addresses) are collected
// and each is reduced to a normalised domain. An e-mail contributes, in this order, its HTML body,
// its plain-text body, its From address and its Reply-To value.

#include <varnock/email/BlackList2.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/VarnockUrl.h>
#include <varnock/text/Html.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace varnock {

namespace {

StringBuffer* stringAt(const ExtPtrArray& a, int i)
{
    return static_cast<StringBuffer*>(a.objectAt(i));
}

// The four texts of an e-mail that are searched for links, in order; empty ones are left out.
std::vector<StringBuffer> emailTexts(Email2& email)
{
    std::vector<StringBuffer> texts;
    StringBuffer body;
    if (email.getHtmlBody(body) && body.getSize()) texts.push_back(body);
    body.clear();
    if (email.getPlainTextBody(body) && body.getSize()) texts.push_back(body);
    StringBuffer value;
    email.getFromAddress(value);
    if (value.getSize()) {
        value.prepend("http://");
        texts.push_back(value);
    }
    value.clear();
    email.getReplyTo(value);
    if (value.getSize()) {
        value.prepend("http://");
        texts.push_back(value);
    }
    return texts;
}

// Appends to out the domains of the text that are not in seen yet.
void appendNewDomains(const StringBuffer& text, ExtPtrArray& out,
                      std::unordered_set<std::string>& seen)
{
    OwnedPtrArray<StringBuffer> hosts;
    BlackList2::linkedDomains(text, hosts);
    for (int i = 0; i < hosts.getSize(); ++i) {
        StringBuffer* host = hosts.elementAt(i);
        if (!host->containsChar('.')) continue;
        if (!seen.insert(std::string(host->getString(), host->getSize())).second) continue;
        auto copy = std::make_unique<StringBuffer>(*host);
        if (out.appendObject(copy.get())) copy.release();
    }
}

// What out holds already, normalised: the entries a new domain must not repeat.
std::unordered_set<std::string> normalisedEntries(const ExtPtrArray& out)
{
    std::unordered_set<std::string> seen;
    for (int i = 0; i < out.getSize(); ++i) {
        const StringBuffer* entry = stringAt(out, i);
        if (!entry) continue;
        StringBuffer name(*entry);
        BlackList2::normalizeDomain(name);
        seen.insert(std::string(name.getString(), name.getSize()));
    }
    return seen;
}

} // namespace

void BlackList2::linkedDomains(const StringBuffer& text, OwnedPtrArray<StringBuffer>& out)
{
    Html html;
    html.setHtml(text);
    html.decodeAnchorTags();
    OwnedPtrArray<StringBuffer> links;
    html.getLinkedHosts(links.fillTarget());
    for (int i = 0; i < links.getSize(); ++i) {
        auto domain = std::make_unique<StringBuffer>();
        VarnockUrl::getUrlHost(links.elementAt(i)->getString(), *domain);
        domain->truncateAtFirstChar('&');
        domain->prepend("http://");
        normalizeDomain(*domain);
        out.append(std::move(domain));
    }
}

bool BlackList2::isBannedHost(const StringBuffer& domain) const
{
    if (m_banDotInfo && domain.endsWith(".info")) return true;
    if (m_banDotBiz && domain.endsWith(".biz")) return true;
    return isListableName(domain.getString(), domain.getSize()) &&
           listedOrParentListed(domain.getString(), domain.getSize());
}

bool BlackList2::extractLinkDomains(const StringBuffer& text, ExtPtrArray& out) const
{
    std::unordered_set<std::string> seen = normalisedEntries(out);
    appendNewDomains(text, out, seen);
    return true;
}

bool BlackList2::extractEmailDomains(Email2& email, ExtPtrArray& out) const
{
    std::unordered_set<std::string> seen = normalisedEntries(out);
    for (const StringBuffer& text : emailTexts(email))
        appendNewDomains(text, out, seen);
    return true;
}

bool BlackList2::containsBlackListedDomain(const StringBuffer& text) const
{
    OwnedPtrArray<StringBuffer> domains;
    linkedDomains(text, domains);
    for (int i = 0; i < domains.getSize(); ++i) {
        if (isBannedHost(*domains.elementAt(i))) return true;
    }
    return false;
}

bool BlackList2::isEmailBlackListed(Email2& email) const
{
    for (const StringBuffer& text : emailTexts(email)) {
        if (containsBlackListedDomain(text)) return true;
    }
    return false;
}

} // namespace varnock
