#pragma once
// One security context: the client side of one login in progress, as a package keeps it between
// the tokens it produces. Made by SecurityCredentials::newContext and driven through
// SecurityLibrary::initializeSecurityContext.

#include <varnock/net/SecurityStatus.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class LogBase;

class SecurityContext {
public:
    SecurityContext() = default;
    virtual ~SecurityContext();
    SecurityContext(const SecurityContext&) = delete;
    SecurityContext& operator=(const SecurityContext&) = delete;

    // Produces the next client token from the server's token (null for the first call) into
    // output (replaced), at most maxToken bytes; attributes receives the context attributes the
    // package provides. Returns SEC_I_CONTINUE_NEEDED while the server must answer, SEC_E_OK when
    // the last token is made, or a failure (SEC_E_INVALID_TOKEN for a server token the package
    // cannot read), with the reason logged.
    virtual SecStatus initialize(const DataBuffer* input, u32 requirements, u32 maxToken,
                                 DataBuffer& output, u32& attributes, LogBase* log) = 0;
    // Finishes a token after SEC_I_COMPLETE_NEEDED; the base has nothing to finish (SEC_E_OK).
    virtual SecStatus complete(DataBuffer& token);
};

} // namespace varnock
