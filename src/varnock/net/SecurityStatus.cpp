#include <varnock/net/SecurityStatus.h>

namespace varnock {

const char* secStatusName(SecStatus status)
{
    using namespace secstatus;
    switch (status) {
    case SEC_E_OK:
        return "SEC_E_OK";
    case SEC_I_CONTINUE_NEEDED:
        return "SEC_I_CONTINUE_NEEDED";
    case SEC_I_COMPLETE_NEEDED:
        return "SEC_I_COMPLETE_NEEDED";
    case SEC_I_COMPLETE_AND_CONTINUE:
        return "SEC_I_COMPLETE_AND_CONTINUE";
    case SEC_E_INSUFFICIENT_MEMORY:
        return "SEC_E_INSUFFICIENT_MEMORY";
    case SEC_E_INVALID_HANDLE:
        return "SEC_E_INVALID_HANDLE";
    case SEC_E_UNSUPPORTED_FUNCTION:
        return "SEC_E_UNSUPPORTED_FUNCTION";
    case SEC_E_TARGET_UNKNOWN:
        return "SEC_E_TARGET_UNKNOWN";
    case SEC_E_INTERNAL_ERROR:
        return "SEC_E_INTERNAL_ERROR";
    case SEC_E_SECPKG_NOT_FOUND:
        return "SEC_E_SECPKG_NOT_FOUND";
    case SEC_E_NOT_OWNER:
        return "SEC_E_NOT_OWNER";
    case SEC_E_INVALID_TOKEN:
        return "SEC_E_INVALID_TOKEN";
    case SEC_E_LOGON_DENIED:
        return "SEC_E_LOGON_DENIED";
    case SEC_E_UNKNOWN_CREDENTIALS:
        return "SEC_E_UNKNOWN_CREDENTIALS";
    case SEC_E_NO_CREDENTIALS:
        return "SEC_E_NO_CREDENTIALS";
    case SEC_E_OUT_OF_SEQUENCE:
        return "SEC_E_OUT_OF_SEQUENCE";
    case SEC_E_NO_AUTHENTICATING_AUTHORITY:
        return "SEC_E_NO_AUTHENTICATING_AUTHORITY";
    case SEC_E_BUFFER_TOO_SMALL:
        return "SEC_E_BUFFER_TOO_SMALL";
    default:
        return nullptr;
    }
}

} // namespace varnock
