#pragma once
// VarnockUrl: the library's URL functions, all static. Text is 8-bit throughout; no character-set
// conversion happens here. The form encoding is the one of query strings and form bodies: letters
// and digits as they are, a blank as '+', every other byte as '%' and two upper-case hex digits.

namespace varnock {

class DataBuffer;
class StringBuffer;

class VarnockUrl {
public:
    VarnockUrl() = default;
    virtual ~VarnockUrl() = default;

    // Appends the form encoding of the bytes to out.
    static void urlEncodeBytes(const DataBuffer& in, StringBuffer& out);

    // Appends the decoded bytes to out: '+' becomes a blank, '%' and two hex digits (either
    // case) the byte they give, every other byte is copied. A '%' with fewer than two characters
    // after it ends the decoding; a '%' not followed by two hex digits is kept as it is.
    static void urlDecodeToBytes(const StringBuffer& in, DataBuffer& out);

    // Replaces host with the host part of a URL: '\\' is read as '/'; a leading "http://",
    // "https://", "file:///" or "ftp://" (any case) is removed, and a text without one is taken
    // as starting with its host; user and password up to an '@' before the path, the port, the
    // path, the query and the fragment are dropped; the host is lower-cased and cut at the first
    // ':', '%', '&', '?', '=', '#' or blank. False only for a null url.
    static bool getUrlHost(const char* url, StringBuffer& host);
};

} // namespace varnock
