/*
 * Reads names with readdir and walks directories depth first, building paths relative to the
 * starting directory.
 */
#include "support/DirTree.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace varnock_test {

namespace {

void listTree(const std::string& dir, const std::string& prefix, std::vector<std::string>& out)
{
    for (const std::string& n : namesIn(dir)) {
        struct stat st {};
        // lstat describes a link itself, so a link to a directory gets no slash and is not
        // entered, which also rules out endless loops through links.
        const bool isDir = lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back(prefix + n + (isDir ? "/" : ""));
        if (isDir) listTree(dir + "/" + n, prefix + n + "/", out);
    }
}

} // namespace

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> treeOf(const std::string& dir)
{
    std::vector<std::string> out;
    listTree(dir, "", out);
    // The walk's order is not yet sorted: it yields "a/", "a/x", "a-b", but "-" sorts before "/",
    // so "a-b" belongs first.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace varnock_test
