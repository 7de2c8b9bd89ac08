// The SMTP session against arbitrary server bytes: the greeting, EHLO (or HELO) with its
// extensions, the login the session picks from them, and one message's envelope and data. The
// first input byte picks the login settings. Whatever the bytes, the session ends; it reports a
// connection only when a greeting and an answer to the hello were there, and a message as sent
// only when the server accepted its end of data.

#include <varnock/email/Email2.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/SmtpConnImpl.h>
#include <varnock/net/VarnockSocket.h>

#include "SocketPair.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 100000) return 0;
    const uint8_t settings = data[0];
    const std::string server(reinterpret_cast<const char*>(data + 1), size - 1);
    int reader = -1;
    int peer = -1;
    if (!fuzz_support::socketPairAnswering(server.data(), server.size(), &reader, &peer)) return 0;
    bool connected = false;
    bool sent = false;
    {
        VarnockSocket socket(reader);
        SmtpConnImpl smtp;
        smtp.setAllowPlaintextLogin(settings & 1);
        smtp.setAllOrNone(settings & 2);
        smtp.setDsnSettings("SUCCESS", "id 1", "HDRS");
        static const char* const kMethods[] = {nullptr, "LOGIN", "PLAIN", "CRAM-MD5", "NTLM",
                                               "NONE"};
        const char* method = kMethods[(settings >> 2) % 6];
        LogNull log;
        if (smtp.adoptConnection(socket)) {
            connected = smtp.SMTP_Connect("127.0.0.1", 25, (settings & 32) ? "user" : nullptr,
                                          "secret", nullptr, method, 1, 1000, log);
            if (connected) {
                std::unique_ptr<Email2> e = Email2::createNewEmail();
                e->setFrom("a@example.test");
                e->addTo("", "b@example.test");
                e->addCc("", "c@example.test");
                int accepted = 0, tried = 0;
                bool fatal = false;
                sent = smtp.sendMessage(e.get(), nullptr, nullptr, log, nullptr, accepted, tried,
                                        fatal, nullptr);
                if (sent && (accepted != tried || tried != 2)) std::abort();
                if (accepted > tried) std::abort();
            }
        }
    }
    close(peer);
    if (connected && server.compare(0, 3, "220") != 0) std::abort();
    if (sent && server.find("354") == std::string::npos) std::abort();
    return 0;
}
