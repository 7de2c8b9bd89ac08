#pragma once
// Helpers shared by the test programs: fixture paths, per-test temporary directories and the
// lookup of peer programs, which fail loudly when the setup script has not installed them.

#include <string>

namespace varnock_test {

// Absolute path of a file under tests/data/.
std::string dataPath(const std::string& name);

// A fresh directory under the system temporary directory, removed with everything in it when the
// object is destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

// Full path of a peer program found on PATH, or empty. Tests call requirePeer, which records a
// test failure naming the missing program instead of passing silently: ASSERT_TRUE(requirePeer(..))
// in the test or in the fixture's SetUp, never in SetUpTestSuite, whose failure makes googletest
// skip the suite (scripts/test.sh fails the run on a skipped peer test, but the test should fail).
std::string findPeer(const std::string& program);
bool requirePeer(const std::string& program);

// Runs a shell command line, returns its exit status; stdout goes to *out when given.
int runCommand(const std::string& commandLine, std::string* out = nullptr);

// Whole file as bytes, and writing bytes to a file.
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

} // namespace varnock_test
