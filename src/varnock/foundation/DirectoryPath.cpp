#include <varnock/foundation/DirectoryPath.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace varnock {

namespace {

bool isDirectory(const char* path)
{
    PosixFileStat st;
    return posixStatPath(path, &st) && st.isDirectory;
}

} // namespace

bool enterOrCreateDirectory(StringBuffer& currentDir, const char* name, LogBase* log)
{
    if (name == nullptr || *name == '\0' || strpbrk(name, "\\/:") != nullptr) {
        if (log) {
            log->logInfo("Cannot set directory, bad path");
            log->logData("path", name ? name : "null");
        }
        return false;
    }
    std::string child(currentDir.getString());
    if (!child.empty() && child.back() != '/' && child.back() != '\\') child += '/';
    child += name;
    if (isDirectory(child.c_str())) {
        currentDir.setString(child.c_str());
        return true;
    }
    if (!posixMakeDirectory(child.c_str())) {
        int err = getLastError();
        // Another process may have made it meanwhile.
        if (!(err == EEXIST && isDirectory(child.c_str()))) {
            if (log) {
                std::string line = "CreateDirectory: " + lastErrorText(err);
                log->logError("Failed to create directory");
                log->logData("path", name);
                log->logError(line.c_str());
            }
            setLastError(err);
            return false;
        }
    }
    currentDir.setString(child.c_str());
    return true;
}

bool createDirectoryPath(const char* utf8Path, LogBase* log)
{
    if (utf8Path == nullptr) return false;
    if (isDirectory(utf8Path)) return true;
    std::string path = posixOsPath(utf8Path);
    StringBuffer current;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        current.setString("/");
        i = 1;
    }
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) {
            std::string component = path.substr(i, j - i);
            if (!enterOrCreateDirectory(current, component.c_str(), log)) return false;
        }
        i = j + 1;
    }
    return true;
}

bool ensureDirectoryExists(const char* utf8Path, LogBase* log)
{
    return createDirectoryPath(utf8Path, log);
}

bool ensureFileDirectoryExists(const char* filePath, LogBase* log)
{
    if (filePath == nullptr) return false;
    std::string path = posixOsPath(filePath);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return true;
    // "/name": the directory is the root.
    if (slash == 0) return true;
    return ensureDirectoryExists(path.substr(0, slash).c_str(), log);
}

} // namespace varnock
