/*
 * These tests drive the static functions of VarnockUrl: form encoding and decoding of raw bytes,
 * and taking the host out of a URL. Two helpers wrap the encoder and decoder so that cases can be
 * written as plain std::string values. Both start from an output buffer that already holds
 * "prefix:", so each comparison also proves that the result is appended and not written over what
 * was there. The host tests check the opposite, that earlier content is replaced.
 */
#include <varnock/foundation/VarnockUrl.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

// The result is built from getSize(), so its length comes from the buffer and not from a search
// for a terminator.
std::string encode(const std::string& bytes)
{
    DataBuffer in;
    in.append(bytes.data(), static_cast<u32>(bytes.size()));
    StringBuffer out("prefix:");
    VarnockUrl::urlEncodeBytes(in, out);
    return std::string(out.getString(), out.getSize());
}

std::string decode(const std::string& text)
{
    StringBuffer in(text.data(), static_cast<unsigned>(text.size()));
    DataBuffer out;
    // The length 7 leaves out the terminator of the literal; counting it would put a zero byte
    // before the decoded data.
    out.append("prefix:", 7);
    VarnockUrl::urlDecodeToBytes(in, out);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

} // namespace

TEST(VarnockUrl, FormEncodingTable)
{
    struct Case {
        std::string bytes;
        std::string encoded;
    };
    // Cases run in both directions, so the encoded form has to be the exact one: a blank becomes
    // '+', and a literal '+' must become %2B or it would decode as a blank. The zero byte case
    // needs an explicit length, since a plain literal would end at it.
    const Case cases[] = {
        {"", ""},
        {"a b&c", "a+b%26c"},
        {"AZaz09", "AZaz09"},
        {"-_.~*", "%2D%5F%2E%7E%2A"},
        {"+%", "%2B%25"},
        {std::string("\0\x7F\x80\xFF", 4), "%00%7F%80%FF"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(encode(c.bytes), "prefix:" + c.encoded);
        EXPECT_EQ(decode(c.encoded), "prefix:" + c.bytes);
    }
}

TEST(VarnockUrl, DecodingOddInput)
{
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"abc%", "abc"},      // a '%' at the end is dropped
        {"abc%4", "abc"},     // so is one with a single character after it
        {"%4a%4A", "JJ"},     // either case of hex digits
        {"100%zz", "100%zz"}, // not an escape: kept as it is
        {"%%41", "%A"},       // the second '%' still starts an escape
        {"a+b++", "a b  "},   {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode(c.text), "prefix:" + c.bytes);
    }
}

TEST(VarnockUrl, LongInputRoundTrips)
{
    std::string bytes;
    // 7 and 256 share no factor, so the sequence passes through all 256 byte values before it
    // repeats.
    for (int i = 0; i < 70000; ++i)
        bytes.push_back(static_cast<char>(i * 7 % 256));
    // Cuts off the seven characters of "prefix:" that encode() leaves in front.
    const std::string encoded = encode(bytes).substr(7);
    EXPECT_EQ(decode(encoded), "prefix:" + bytes);
}

TEST(VarnockUrl, UrlHostTable)
{
    struct Case {
        const char* url;
        const char* host;
    };
    const Case cases[] = {
        {"http://www.Example.COM/path?q=1", "www.example.com"},
        {"HTTPS://user:pw@mail.example.org:8443/x", "mail.example.org"},
        {"ftp://ftp.example.net", "ftp.example.net"},
        {"file:///host/share/file.txt", "host"},
        {"http:\\\\back.example.com\\dir", "back.example.com"},
        {"example.com:80", "example.com"},
        {"plain.example.com/page#frag", "plain.example.com"},
        {"http://a.example.com?x=1", "a.example.com"},
        {"http://a.example.com#top", "a.example.com"},
        {"http://x.example.com%20evil", "x.example.com"},
        {"http://example.com/a@b", "example.com"}, // an '@' in the path is no user part
        {"", ""},
    };
    for (const Case& c : cases) {
        // The old text must be gone afterwards, even for the empty URL, where the call succeeds
        // with an empty host.
        StringBuffer host("old");
        EXPECT_TRUE(VarnockUrl::getUrlHost(c.url, host)) << c.url;
        EXPECT_STREQ(host.getString(), c.host) << c.url;
    }
    StringBuffer host("old");
    EXPECT_FALSE(VarnockUrl::getUrlHost(nullptr, host));
}
