#pragma once
// A directory tree as Zip tests compare it: files by their '/'-separated relative names with
// their bytes, and the directories that hold no file (every directory that holds one is implied
// by its files). Written to disk for a tool to archive, read back from where a tool extracted.

#include <map>
#include <set>
#include <string>

namespace varnock_test {

struct ZipTree {
    std::map<std::string, std::string> files;
    // Directories that must exist although no file lies in them.
    std::set<std::string> emptyDirs;

    // Every directory of the tree: the empty ones and each parent of a file or directory.
    std::set<std::string> allDirs() const;
};

// Creates the tree under root (made if missing).
void writeTreeTo(const ZipTree& tree, const std::string& root);
// The tree found under root; a directory with nothing in it is an empty directory.
ZipTree readTreeFrom(const std::string& root);
// "" when both hold the same files with the same bytes and the same directories, else what
// differs (at most a few names).
std::string compareTrees(const ZipTree& expected, const ZipTree& got);

} // namespace varnock_test
