#pragma once
// The calling thread's last error code, set by the platform layer from errno when a system call
// fails, and the system's text for an error code. Each thread has its own code, so a failure in
// one thread never shows up as the reason of another's.

#include <string>

namespace varnock {

// The calling thread's last error code (0 when none was set).
int getLastError();

// Sets the calling thread's last error code.
void setLastError(int code);

// Stores the current errno as the calling thread's last error code and returns it.
int setLastErrorFromErrno();

// The text for an error code: that of the cryptography services for their codes
// (platform/CryptoErrors.h; an untrusted store is named with its owner, platform/StoreOwnership.h),
// else the system's (strerror_r); empty when neither has one.
std::string lastErrorText(int code);

} // namespace varnock
