#pragma once
// The status codes of our security-package layer (SecurityLibrary and its packages). They keep the
// numbers and names that login code written for the platform security interface expects, so the
// texts a failed login logs read the same everywhere.

#include <varnock/platform/Types.h>

namespace varnock {

using SecStatus = u32;

namespace secstatus {

constexpr SecStatus SEC_E_OK = 0x00000000;
constexpr SecStatus SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SecStatus SEC_I_COMPLETE_NEEDED = 0x00090313;
constexpr SecStatus SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
constexpr SecStatus SEC_E_INSUFFICIENT_MEMORY = 0x80090300;
constexpr SecStatus SEC_E_INVALID_HANDLE = 0x80090301;
constexpr SecStatus SEC_E_UNSUPPORTED_FUNCTION = 0x80090302;
constexpr SecStatus SEC_E_TARGET_UNKNOWN = 0x80090303;
constexpr SecStatus SEC_E_INTERNAL_ERROR = 0x80090304;
constexpr SecStatus SEC_E_SECPKG_NOT_FOUND = 0x80090305;
constexpr SecStatus SEC_E_NOT_OWNER = 0x80090306;
constexpr SecStatus SEC_E_INVALID_TOKEN = 0x80090308;
constexpr SecStatus SEC_E_LOGON_DENIED = 0x8009030C;
constexpr SecStatus SEC_E_UNKNOWN_CREDENTIALS = 0x8009030D;
constexpr SecStatus SEC_E_NO_CREDENTIALS = 0x8009030E;
constexpr SecStatus SEC_E_OUT_OF_SEQUENCE = 0x80090310;
constexpr SecStatus SEC_E_NO_AUTHENTICATING_AUTHORITY = 0x80090311;
constexpr SecStatus SEC_E_BUFFER_TOO_SMALL = 0x80090321;

} // namespace secstatus

// The symbolic name of a status ("SEC_E_INVALID_TOKEN"); null for a status without one here.
const char* secStatusName(SecStatus status);

} // namespace varnock
