#pragma once
// PackageExchange: how a login's tokens travel. The protocol connection (SMTP, POP3, IMAP)
// implements it, framing each token as its protocol does; VarnockSSPI calls it and never talks to
// the server itself. The base bodies do nothing and fail.

namespace varnock {

class DataBuffer;
class LogBase;

class PackageExchange {
public:
    PackageExchange() = default;
    virtual ~PackageExchange();

    // Sends one client token and appends the server's decoded answer to challenge. log may be
    // null. The base returns false.
    virtual bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, LogBase* log);
    // Sends the last client token; true only when the server accepted the login. log may be null.
    // The base returns false.
    virtual bool sendFinal(const DataBuffer& token, LogBase* log);
};

} // namespace varnock
