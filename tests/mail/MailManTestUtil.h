#pragma once
// Helpers of the mail manager's tests: XString arguments, the facade's log as text, e-mails built
// for sending, fetched messages with the dot-stuffing undone, and the messages the test SMTP
// server stored.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>

#include "support/DirTree.h"
#include "support/LogText.h"
#include "support/TestEnv.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace mailman_test {

inline varnock::XString xs(const std::string& text)
{
    varnock::XString x;
    x.setFromUtf8(text.c_str());
    return x;
}

inline std::string logOf(varnock::ClsMailMan& m)
{
    return varnock_test::textLogOf(*m.getLog());
}

// A text property read through its getter.
template <class Getter> std::string read(varnock::ClsMailMan& m, Getter getter)
{
    varnock::XString out;
    (m.*getter)(out);
    return out.getUtf8();
}

inline std::string str(const varnock::StringBuffer& s)
{
    return std::string(s.getString(), s.getSize());
}

// A message as a POP3 server sent it (dot-stuffed, ending in the lone dot) as it was stored.
inline std::string unstuffed(const std::string& raw)
{
    varnock::StringBuffer text, plain;
    text.appendN(raw.data(), static_cast<int>(raw.size()));
    varnock::Email2::undoDotStuffing(text, false, plain);
    return str(plain);
}

inline std::string unstuffed(const varnock::DataBuffer& raw)
{
    return unstuffed(std::string(reinterpret_cast<const char*>(raw.getData2()), raw.getSize()));
}

inline std::string field(const varnock::Email2& e, const char* name)
{
    varnock::StringBuffer v;
    e.getHeaderField(name, v);
    return str(v);
}

// A plain e-mail from sender@example.test to the given To addresses.
inline std::unique_ptr<varnock::ClsEmail> newEmail(const std::string& subject,
                                                   const std::vector<std::string>& to)
{
    std::unique_ptr<varnock::ClsEmail> e(new varnock::ClsEmail());
    varnock::Email2* engine = e->getEmail2();
    engine->setFrom("Sender <sender@example.test>");
    engine->setHeaderField("Subject", subject.c_str());
    for (const std::string& a : to)
        engine->addTo("", a.c_str());
    varnock::StringBuffer body;
    body.setString("Hello from the mail manager.\r\n");
    engine->setBodyText(body);
    return e;
}

struct Stored {
    std::string envelopeFrom;
    std::vector<std::string> envelopeTo;
    std::string content;
};

// The messages the test server stored in dir, in order: the envelope lines it put first, then
// the text as received.
inline std::vector<Stored> storedMessages(const std::string& dir)
{
    std::vector<std::string> names = varnock_test::namesIn(dir);
    std::sort(names.begin(), names.end());
    std::vector<Stored> out;
    for (const std::string& name : names) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".eml") != 0) continue;
        const std::string text = varnock_test::readFileBytes(dir + "/" + name);
        Stored s;
        size_t pos = 0;
        for (;;) {
            const size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) break;
            if (text.compare(pos, 15, "X-Envelope-To: ") == 0)
                s.envelopeTo.push_back(text.substr(pos + 15, end - pos - 15));
            else if (text.compare(pos, 17, "X-Envelope-From: ") == 0)
                s.envelopeFrom = text.substr(pos + 17, end - pos - 17);
            else
                break;
            pos = end + 2;
        }
        s.content = text.substr(pos);
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace mailman_test
