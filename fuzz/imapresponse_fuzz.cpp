// The IMAP response collector against arbitrary server bytes: the greeting, three commands whose
// responses are collected up to their tagged lines, then a CRAM-MD5 login and an APPEND that
// wait for go-aheads. The first input byte picks the literal limit and the peek mode. Whatever
// the bytes, the session ends; what the collector hands out is the server's bytes unchanged, in
// order, each response ending with its own tagged line.

#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/Imap.h>
#include <varnock/mail/ImapResultSet.h>
#include <varnock/net/VarnockSocket.h>

#include "SocketPair.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

namespace {

void appendLines(const ImapResultSet& rs, std::string& out)
{
    for (const StringBuffer& l : rs.getArray())
        out.append(l.getString(), l.getSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 200000) return 0;
    const uint8_t settings = data[0];
    const std::string server(reinterpret_cast<const char*>(data + 1), size - 1);
    int reader = -1;
    int peer = -1;
    if (!fuzz_support::socketPairAnswering(server.data(), server.size(), &reader, &peer)) return 0;
    {
        VarnockSocket socket(reader);
        Imap imap;
        imap.setMaxLiteralSize((settings & 1) ? 64 : 1 << 20);
        imap.setPeekMode(settings & 2);
        imap.setAllowPlaintextLogin(true);
        LogNull log;
        if (imap.adoptConnection(socket)) {
            imap.setReadTimeout(1);
            std::string collected;
            StringBuffer greeting;
            bool ok = imap.readResponseLine(greeting, log);
            if (ok) collected.append(greeting.getString(), greeting.getSize());
            for (int i = 0; ok && i < 3; ++i) {
                ImapResultSet rs;
                ok = i == 0   ? imap.fetchSingleComplete(1, rs, log)
                     : i == 1 ? imap.search("ALL", rs, log)
                              : imap.sendRawCommand("NOOP", rs, log);
                if (!ok) break;
                appendLines(rs, collected);
                if (!rs.getTaggedResponse()) std::abort();
            }
            if (collected.size() > server.size() ||
                server.compare(0, collected.size(), collected) != 0)
                std::abort();
            if (ok) {
                StringBuffer response;
                imap.authenticateCramMd5("user", "secret", response, log);
                ImapResultSet rs;
                imap.appendMime("INBOX", StringBuffer("Subject: x\r\n\r\nbody\r\n"), true, false,
                                false, false, false, rs, log);
            }
        }
    }
    close(peer);
    return 0;
}
