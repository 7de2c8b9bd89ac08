/*
 * Looks up the effective user id in the password database, then falls back to the environment and
 * finally the number.
 */
#include <varnock/platform/AccountName.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace varnock {

std::string currentAccountName()
{
    const uid_t uid = geteuid();
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report.
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    struct passwd entry;
    struct passwd* found = nullptr;
    // An unknown uid also returns 0, but leaves found null.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && found->pw_name[0])
        return found->pw_name;
    for (const char* variable : {"USER", "LOGNAME"}) {
        const char* value = std::getenv(variable);
        if (value && value[0]) return value;
    }
    return std::to_string(static_cast<unsigned long>(uid));
}

} // namespace varnock
