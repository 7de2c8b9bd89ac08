/*
 * Works out data directories from the environment and creates them with owner-only permissions.
 * The path functions only build strings; an empty user path means no directory could be
 * determined, and the creation step refuses it with EINVAL.
 */
#include <varnock/platform/DataDirectories.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace varnock {

namespace {

constexpr mode_t kPrivateDirMode = 0700;

const char* nonEmptyEnv(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && value[0] ? value : nullptr;
}

} // namespace

std::string userDataDirectory(const char* kind)
{
    const char* xdg = nonEmptyEnv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/varnock/" + kind;
    const char* home = nonEmptyEnv("HOME");
    if (home) return std::string(home) + "/.local/share/varnock/" + kind;
    return {};
}

std::string machineDataDirectory(const char* kind, const char* variable)
{
    if (const char* dir = nonEmptyEnv(variable)) return dir;
    return std::string("/var/lib/varnock/") + kind;
}

int makePrivateDirectories(const std::string& path)
{
    if (path.empty()) return EINVAL;
    size_t pos = path[0] == '/' ? 1 : 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        if (slash > pos) {
            const std::string prefix = path.substr(0, slash);
            // An existing directory is accepted with its permissions unchanged. EEXIST is also
            // given for a plain file, which the stat below catches at the last component.
            if (mkdir(prefix.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) return errno;
        }
        pos = slash + 1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

} // namespace varnock
