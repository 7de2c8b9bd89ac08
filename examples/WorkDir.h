#pragma once
// The folder an example writes into: the one named on its command line, kept afterwards (the
// checks in examples/checks/ look at what the example left there), or a fresh temporary folder,
// removed when the example ends.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class WorkDir {
public:
    // argv[index] when the command line has it, else a new folder under $TMPDIR (or /tmp).
    WorkDir(int argc, char** argv, int index, const char* name)
    {
        if (argc > index) {
            m_path = argv[index];
            m_keep = true;
            return;
        }
        const char* base = std::getenv("TMPDIR");
        std::string dir =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + name + ".XXXXXX";
        if (mkdtemp(&dir[0]) != nullptr) m_path = dir;
    }
    ~WorkDir()
    {
        if (m_keep || m_path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    // Empty when no folder could be made.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    bool m_keep = false;
};
