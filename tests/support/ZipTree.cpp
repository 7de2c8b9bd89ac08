/*
 * Moves a tree of files and empty directories between memory and disk, and describes how two trees
 * differ. Names are relative to the root with '/' separators. A tree stores only directories that
 * are empty; allDirs() derives the others from the names, and compareTrees() relies on that to
 * compare complete directory sets.
 */
#include "support/ZipTree.h"

#include "support/TestEnv.h"

#include <filesystem>
#include <vector>

namespace varnock_test {

namespace fs = std::filesystem;

namespace {

// Adds what stands before each '/': "a/b/c.txt" gives "a" and "a/b". The name itself isn't added,
// and a name without '/' adds nothing.
void addParents(const std::string& name, std::set<std::string>& dirs)
{
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
        dirs.insert(name.substr(0, at));
}

// The names of a set that the other lacks, a few of them.
template <class Keys> std::string missingFrom(const Keys& some, const Keys& other)
{
    std::string list;
    int n = 0;
    for (const auto& k : some) {
        if (other.count(k)) continue;
        // At the sixth missing name the list ends with " ..." after five names. An empty result
        // means nothing is missing, which the caller uses as its test.
        if (++n > 5) return list + " ...";
        list += " \"" + k + "\"";
    }
    return list;
}

std::set<std::string> keysOf(const std::map<std::string, std::string>& files)
{
    std::set<std::string> keys;
    for (const auto& f : files)
        keys.insert(f.first);
    return keys;
}

} // namespace

// An empty directory counts itself and its parents, a file only its parents; the set folds the
// duplicates.
std::set<std::string> ZipTree::allDirs() const
{
    std::set<std::string> dirs;
    for (const std::string& d : emptyDirs) {
        dirs.insert(d);
        addParents(d, dirs);
    }
    for (const auto& f : files)
        addParents(f.first, dirs);
    return dirs;
}

void writeTreeTo(const ZipTree& tree, const std::string& root)
{
    fs::create_directories(root);
    for (const std::string& d : tree.emptyDirs)
        fs::create_directories(root + "/" + d);
    for (const auto& f : tree.files) {
        const fs::path path = root + "/" + f.first;
        // The parents of a file aren't listed in the tree, so they are made here before the file
        // is written; directories that already exist are no error.
        fs::create_directories(path.parent_path());
        writeFileBytes(path.string(), f.second);
    }
}

ZipTree readTreeFrom(const std::string& root)
{
    ZipTree tree;
    // A missing root gives an empty tree; the directory iterator would throw on it.
    if (!fs::is_directory(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(item.path(), root).generic_string();
        if (item.is_directory()) {
            // A directory with content is skipped, because its name follows from what lies in it.
            if (fs::is_empty(item.path())) tree.emptyDirs.insert(rel);
        } else {
            tree.files[rel] = readFileBytes(item.path().string());
        }
    }
    return tree;
}

std::string compareTrees(const ZipTree& expected, const ZipTree& got)
{
    std::string why;
    const std::set<std::string> want = keysOf(expected.files), have = keysOf(got.files);
    if (const std::string m = missingFrom(want, have); !m.empty())
        why += "missing files" + m + "; ";
    if (const std::string m = missingFrom(have, want); !m.empty()) why += "extra files" + m + "; ";
    int wrong = 0;
    for (const auto& f : expected.files) {
        auto it = got.files.find(f.first);
        // Files absent from got are already reported above, so this loop looks only at those
        // present on both sides.
        if (it == got.files.end() || it->second == f.second) continue;
        // Only the first three differing files are described, which keeps the message short;
        // further ones can't turn the result into a match, since why is no longer empty.
        if (++wrong <= 3)
            why += "\"" + f.first + "\" holds " + std::to_string(it->second.size()) +
                   " bytes, not the " + std::to_string(f.second.size()) + " written; ";
    }
    // Compares the full sets, not emptyDirs: if "a" is empty in one tree and holds "a/x" in the
    // other, only the file is reported, as "a" exists in both.
    const std::set<std::string> wantDirs = expected.allDirs(), haveDirs = got.allDirs();
    if (const std::string m = missingFrom(wantDirs, haveDirs); !m.empty())
        why += "missing directories" + m + "; ";
    if (const std::string m = missingFrom(haveDirs, wantDirs); !m.empty())
        why += "extra directories" + m + "; ";
    return why;
}

} // namespace varnock_test
