#pragma once
// Helpers of the IMAP tests: the greeting and the command tags of a scripted server, the Imap
// object's log as text and an e-mail's header field.
#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/ClsImap.h>

#include <string>

namespace imap_test {

constexpr const char* kGreeting = "* OK [CAPABILITY IMAP4rev1 AUTH=CRAM-MD5] ready\r\n";

// The n-th tag an engine takes (1 is aaab).
inline std::string tagAt(int n)
{
    std::string t = "aaaa";
    for (int i = 3; i >= 0; --i) {
        t[i] = static_cast<char>('a' + n % 26);
        n /= 26;
    }
    return t;
}

inline std::string logOf(varnock::ClsImap& imap)
{
    varnock::StringBuffer text;
    imap.getTextLog(text);
    return text.getString();
}

inline std::string header(varnock::ClsEmail& email, const char* name)
{
    varnock::StringBuffer out;
    email.GetHeaderField(name, out);
    return out.getString();
}

} // namespace imap_test
