/*
 * Small wrappers over the file system, PATH and the shell. A missing peer or a temporary directory
 * that cannot be made is recorded as a googletest failure, while commands and file reads report
 * through their return values.
 */
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace varnock_test {

std::string dataPath(const std::string& name)
{
    return std::string(VARNOCK_TEST_DATA_DIR) + "/" + name;
}

TempDir::TempDir()
{
    std::string base = std::filesystem::temp_directory_path().string();
    std::string tmpl = base + "/varnock-test-XXXXXX";
    std::string buf = tmpl;
    char* made = mkdtemp(buf.data());
    if (!made) {
        ADD_FAILURE() << "cannot create a temporary directory under " << base;
        m_path = base;
        return;
    }
    m_path = made;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // After a failed mkdtemp the path is the shared temporary directory itself, say /tmp; it lacks
    // this marker and so is not deleted. The error_code overload keeps file system errors from
    // being thrown out of the destructor.
    if (m_path.find("/varnock-test-") != std::string::npos) std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return m_path + "/" + name;
}

std::string findPeer(const std::string& program)
{
    const char* path = getenv("PATH");
    if (!path) return {};
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool requirePeer(const std::string& program)
{
    if (!findPeer(program).empty()) return true;
    ADD_FAILURE() << "peer program '" << program
                  << "' is not on PATH; run scripts/setup.sh to install the test peers";
    return false;
}

int runCommand(const std::string& commandLine, std::string* out)
{
    FILE* p = popen(commandLine.c_str(), "r");
    if (!p) return -1;
    char buf[65536];
    size_t n;
    // Reads to the end even without out, so that the command is not cut off by a closed pipe.
    // Output is appended to what *out already holds.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        if (out) out->append(buf, n);
    }
    int status = pclose(p);
    if (status == -1) return -1;
    // A normal exit gives its status, death by a signal 128 plus the signal's number: SIGKILL (9)
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readFileBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace varnock_test
