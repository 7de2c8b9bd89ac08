// Html: the link hosts of a text, the decoding of URL escapes and the rewriting of anchor tags.
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/text/Html.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

namespace {

std::vector<std::string> linkedHosts(const std::string& text)
{
    Html html;
    html.setHtmlBytes(text.data(), static_cast<unsigned>(text.size()));
    OwnedPtrArray<StringBuffer> out;
    html.getLinkedHosts(out.fillTarget());
    std::vector<std::string> hosts;
    for (int i = 0; i < out.getSize(); ++i)
        hosts.emplace_back(out.elementAt(i)->getString(), out.elementAt(i)->getSize());
    return hosts;
}

std::string decoded(const std::string& text)
{
    StringBuffer out;
    Html::decodeUrlText(text.data(), static_cast<u32>(text.size()), out);
    return std::string(out.getString(), out.getSize());
}

std::string anchorsDecoded(const std::string& text)
{
    Html html;
    html.setHtmlBytes(text.data(), static_cast<unsigned>(text.size()));
    html.decodeAnchorTags();
    return std::string(html.getHtmlBuffer()->getString(), html.getHtmlBuffer()->getSize());
}

} // namespace

TEST(Html, LinkedHostsOfEachPassInOrder)
{
    const struct {
        const char* text;
        std::vector<std::string> hosts;
    } cases[] = {
        // A mailto before the first link is still found, after the web links.
        {"mailto:joe@mail.example.org then http://a.example.com/x",
         {"http://a.example.com", "mailto:joe@mail.example.org"}},
        // Outside quotes the user name and the port stay; inside quotes the user part goes.
        {"see http://joe@b.example.com:8080/p", {"http://joe@b.example.com:8080"}},
        {"<a href=\"http://joe@c.example.com/p?q\">",
         {"http://c.example.com", "http://c.example.com"}},
        // An href without a scheme gives its host part.
        {"<a href=\"d.example.com/index.html\">", {"http://d.example.com"}},
        // Hosts without a '.' are left out.
        {"http://intranet/ <a href=\"localhost\"> mailto:root", {}},
        // Any case of the markers; escapes in an unquoted host are decoded, while an href value
        // is cut at its first '&' or '%' before decoding.
        {"HTTP://%65vil.example.net) HREF=\"e&#46;example.org\"", {"http://evil.example.net"}},
        // An address is not searched for further addresses.
        {"mailto:a@x.org mailto:mailto:b@y.org", {"mailto:a@x.org", "mailto:mailto:b@y.org"}},
        // A quoted link whose value never closes runs to the end of the text.
        {"\"http://f.example.com", {"http://f.example.com"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linkedHosts(c.text), c.hosts) << c.text;
}

TEST(Html, DecodeUrlText)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%41%42", "AB"}, {"%C3", "%C3"}, // first hex digit above 7 stays
        {"%4", "%4"},                     // cut short
        {"%4G", "%4G"},                   // not hex
        {"&#65;x", "Ax"},                 // the ';' after the digits is dropped
        {"&#65x", "A"},                   // whatever byte follows the digits is dropped
        {"&#321;", "A"},                  // the number's low 8 bits
        {"&#", "&#"},     {"&amp;", "&amp;"}, {"&#66", "B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(Html, AnchorTagsDecodedAndDeclarationsRemoved)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<!-- c -->x<a href=\"%41\">%42</a>", "x<a href=\"A\">%42</a>"},
        {"<A HREF=\"&#66;\">", "<A HREF=\"B\">"},
        // A reference just before the '>' keeps the tag closed.
        {"<a x=&#67>y", "<a x=C>y"},
        {"<a href=\"%41\"", "<a href=\"%41\""},   // no '>': copied as it is
        {"before<!DOCTYPE html", "before"},       // no '>': the rest is dropped
        {"<abbr>%41</abbr>", "<abbr>%41</abbr>"}, // not an anchor
    };
    for (const auto& c : cases)
        EXPECT_EQ(anchorsDecoded(c.in), c.out) << c.in;
}

TEST(Html, RunOfMailtoMarkersGivesOneEntry)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "mailto:";
    text += "joe@example.org";
    const std::vector<std::string> hosts = linkedHosts(text);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0], text);
}
