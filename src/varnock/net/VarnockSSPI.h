#pragma once
// VarnockSSPI: the client side of one integrated login (SMTP AUTH NTLM, POP3 AUTH NTLM, IMAP
// AUTHENTICATE NTLM) with an explicitly given user, domain and password.
//
// It lists the packages of our SecurityLibrary, acquires credentials for the chosen one and
// produces the client tokens; the protocol connection, as its PackageExchange peer, carries each
// token to the server and brings the server's answer back. Calling order of every protocol:
// construct; findPackage("NTLM"); send the protocol's start command; setPackageExchange(the
// connection); authenticate; destroy. One object serves one login.
//
// The library's only package is "NTLM" (NTLMv2). There is no "MSN" package: findPackage("MSN")
// gives -1 and the caller takes its path for a missing package.
//
// The password is kept only in the identity, for the lifetime of the object (wiped when replaced
// and on destruction), and is never logged; only the user name and the domain are. Every text is
// logged only when log is not null.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/net/SecurityIdentity.h>
#include <varnock/net/SecurityLibrary.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <vector>

namespace varnock {

class LogBase;
class PackageExchange;
class SecurityContext;
class SecurityCredentials;

class VarnockSSPI {
public:
    // The context requirement of the first token.
    static constexpr u32 ISC_REQ_REPLAY_DETECT = 4;
    // A login that still asks for more after this many server answers is given up.
    static constexpr int MAX_EXCHANGES = 16;

    // Over the process-wide SecurityLibrary; the package list is read at once.
    VarnockSSPI();
    // Over the given library (borrowed; it must outlive the object). A null library stands for a
    // system without one: no packages, so every lookup fails.
    explicit VarnockSSPI(const SecurityLibrary* library);
    // Releases the context, the credentials and the identity.
    virtual ~VarnockSSPI();
    VarnockSSPI(const VarnockSSPI&) = delete;
    VarnockSSPI& operator=(const VarnockSSPI&) = delete;

    // Reads the package list again; none when there is no library.
    void enumeratePackages();
    // Index of the first package whose name equals name ignoring case; -1 when there is none.
    int findPackage(const char* name) const;
    int getPackageCount() const { return m_packageCount; }
    // The connection that carries the tokens (borrowed).
    void setPackageExchange(PackageExchange* peer) { m_peer = peer; }

    // Credentials of the package for the identity; a null domain is none.
    bool acquireAlternateCredentials(int packageIndex, const char* domain, const char* user,
                                     const char* password, LogBase* log);
    // The next client token into out from the server's token in (null for the first). done says
    // whether this is the last token, authenticated whether the package completed the login.
    // A server token the package cannot read gives true with done set and out unchanged.
    bool prepareOutboundPackage(int packageIndex, DataBuffer& out, DataBuffer* in, bool& done,
                                bool& authenticated, LogBase* log);
    // The whole login through the peer, on a fresh context; true only when the package completed
    // it and the server accepted the final token.
    bool authenticate(int packageIndex, const char* domain, const char* user, const char* password,
                      LogBase* log);

    void deleteContext();
    void freeCredentials();

private:
    const SecurityLibrary* m_functionTable;
    std::vector<SecurityLibrary::PackageInfo> m_packages;
    int m_packageCount = 0;
    SecurityIdentity m_identity;
    std::unique_ptr<SecurityCredentials> m_credentials; // valid while not null
    std::unique_ptr<SecurityContext> m_context;         // valid while not null
    PackageExchange* m_peer = nullptr;
    // Each token's call writes the attributes it returns here; they are the next call's
    // requirements.
    u32 m_contextRequirements = ISC_REQ_REPLAY_DETECT;
};

} // namespace varnock
