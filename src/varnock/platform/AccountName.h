#pragma once
// The name of the account the process runs under, where a Windows program asked the system for
// the user name: the default key-container name and the user name of the message services.

#include <string>

namespace varnock {

// The login name of the effective user (from the password database), else $USER, else $LOGNAME,
// else the user id in decimal. Never empty.
std::string currentAccountName();

} // namespace varnock
