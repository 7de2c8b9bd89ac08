// The POP3 session against arbitrary server bytes: the greeting, a USER/PASS or NTLM login, and
// STAT, LIST, UIDL, RETR, TOP, DELE and QUIT, all read through the session's line reader and its
// reply and listing parsers; then the parsers alone over every line of the input. The first
// input byte picks the login and which commands run. Whatever the bytes, the session ends; a
// login is reported only after a positive greeting, a message only through its terminating line,
// and every listed number is a real message number.

#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/PopConnImpl.h>
#include <varnock/mail/PopProtocol.h>
#include <varnock/net/VarnockSocket.h>

#include "SocketPair.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

namespace {

bool endsWithTerminator(const StringBuffer& text)
{
    const std::string s(text.getString(), text.getSize());
    return s == ".\r\n" || (s.size() >= 5 && s.compare(s.size() - 5, 5, "\r\n.\r\n") == 0);
}

void checkNumbers(const ExtIntArray& numbers)
{
    for (int i = 0; i < numbers.getSize(); ++i)
        if (numbers.elementAt(i) < 1) std::abort();
}

void parseEveryLine(const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t lf = bytes.find('\n', at);
        size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
        const char* p = bytes.data() + at;
        const u32 n = static_cast<u32>(end - at);
        u32 count = 0, size = 0;
        int number = 0;
        std::string uidl;
        if (PopProtocol::parseStat(p, n, count, size) && !PopProtocol::isOk(p, n)) std::abort();
        if (PopProtocol::parseListLine(p, n, number, size) && number < 1) std::abort();
        for (bool cut : {false, true})
            if (PopProtocol::parseUidlLine(p, n, cut, number, uidl) &&
                (number < 1 || uidl.empty() || uidl.find_first_of(" \t\r\n") != std::string::npos))
                std::abort();
        PopProtocol::continuationPayload(p, n);
        PopProtocol::isListingEnd(p, n);
        at = end;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 100000) return 0;
    const uint8_t settings = data[0];
    const std::string server(reinterpret_cast<const char*>(data + 1), size - 1);
    parseEveryLine(server);
    int reader = -1;
    int peer = -1;
    if (!fuzz_support::socketPairAnswering(server.data(), server.size(), &reader, &peer)) return 0;
    bool loggedIn = false;
    {
        VarnockSocket socket(reader);
        PopConnImpl pop;
        pop.setStartTls(false);
        pop.setAllowPlaintextLogin(true);
        LogNull log;
        if (pop.adoptConnection(socket)) {
            loggedIn = pop.connectAndLogin("127.0.0.1", "user", (settings & 2) ? "" : "secret",
                                           settings & 1, 110, 1, 1, log);
            if (loggedIn) {
                u32 count = 0, total = 0;
                pop.stat(log, count, total);
                ExtIntArray numbers, sizes;
                if (pop.list(log, numbers, sizes)) {
                    checkNumbers(numbers);
                    if (numbers.getSize() != sizes.getSize()) std::abort();
                }
                ExtIntArray uidNumbers;
                OwnedPtrArray<StringBuffer> uidls;
                if (pop.uidl(log, uidNumbers, uidls.fillTarget())) {
                    checkNumbers(uidNumbers);
                    if (uidNumbers.getSize() != uidls.getSize()) std::abort();
                }
                StringBuffer text;
                if ((settings & 4) && pop.retr(text, 1, log, nullptr) && !endsWithTerminator(text))
                    std::abort();
                if ((settings & 8) && pop.top(1, settings >> 4, log, text, nullptr) &&
                    !endsWithTerminator(text))
                    std::abort();
                pop.dele(1, log);
                pop.quit(log);
            }
        }
    }
    close(peer);
    if (loggedIn && !PopProtocol::isOk(server.data(), static_cast<u32>(server.size())))
        std::abort();
    return 0;
}
