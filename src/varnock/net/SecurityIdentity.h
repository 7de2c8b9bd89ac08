#pragma once
// The explicit identity a login is made with: user, domain (possibly none) and password, as text
// in the process's ANSI code page. The password is a secret: it is wiped when the identity is
// cleared, replaced or destroyed, and nothing here logs it.

#include <varnock/platform/Types.h>

#include <string>

namespace varnock {

class SecurityIdentity {
public:
    // The text form of the fields.
    static constexpr u32 FLAG_ANSI = 1;

    SecurityIdentity() = default;
    ~SecurityIdentity();
    SecurityIdentity(const SecurityIdentity&) = delete;
    SecurityIdentity& operator=(const SecurityIdentity&) = delete;

    // Copies the texts in (a null domain is none), wiping what was there.
    void set(const char* user, const char* domain, const char* password);
    // Wipes and empties every field.
    void clear();

    const std::string& user() const { return m_user; }
    bool hasDomain() const { return m_hasDomain; }
    const std::string& domain() const { return m_domain; }
    const std::string& password() const { return m_password; }
    u32 flags() const { return m_flags; }

private:
    std::string m_user;
    std::string m_domain;
    std::string m_password;
    bool m_hasDomain = false;
    u32 m_flags = FLAG_ANSI;
};

} // namespace varnock
