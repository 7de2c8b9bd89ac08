#pragma once
// Cookie: one HTTP cookie as a server sent it in a Set-Cookie or Set-Cookie2 field: its
// name/value pairs (the cookie's own name and value come first) and its attributes. Texts are
// kept as received; nothing here judges whether a domain or path may be set by a given server
// (the cookie store does that when it accepts a cookie).
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

#include <vector>

namespace varnock {

class Cookie : public VarnockObject {
public:
    // No pairs; every text empty, every number 0, both flags false.
    Cookie() = default;
    ~Cookie() override = default;

    // Forgets the pairs and resets every attribute.
    void clear();

    // Replaces the value of the first pair whose name equals name ignoring case, else appends
    // the pair. A null name does nothing; a null value counts as empty.
    void setNameValue(const char* name, const char* value);
    int getNumPairs() const { return static_cast<int>(m_pairs.size()); }
    // The name or value of the i-th pair, null when i is out of range.
    const char* getPairName(int i) const;
    const char* getPairValue(int i) const;
    // The value of the first pair with that name (any case), null when there is none.
    const char* getValue(const char* name) const;

    void setDomain(const char* text) { m_domain.setString(text); }
    void setPath(const char* text) { m_path.setString(text); }
    // The expiry date as the server wrote it.
    void setExpires(const char* text) { m_expires.setString(text); }
    const char* getDomain() const { return m_domain.getString(); }
    const char* getPath() const { return m_path.getString(); }
    const char* getExpires() const { return m_expires.getString(); }

    void setVersion(int v) { m_version = v; }
    void setMaxAge(int seconds) { m_maxAge = seconds; }
    void setSecure(bool on) { m_secure = on; }
    void setDiscard(bool on) { m_discard = on; }
    int getVersion() const { return m_version; }
    int getMaxAge() const { return m_maxAge; }
    bool getSecure() const { return m_secure; }
    bool getDiscard() const { return m_discard; }

private:
    struct Pair {
        StringBuffer name;
        StringBuffer value;
    };
    std::vector<Pair> m_pairs;
    StringBuffer m_domain;
    StringBuffer m_path;
    StringBuffer m_expires;
    int m_version = 0;
    int m_maxAge = 0;
    bool m_secure = false;
    bool m_discard = false;
};

} // namespace varnock
