#include "support/TestEnv.h"
#include <varnock/foundation/FileList.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

using namespace varnock;
namespace fs = std::filesystem;

namespace {

// A generated tree: nested directories several levels deep, hidden files and directories, names
// outside ASCII, a symbolic link to a directory elsewhere, one to an ancestor, a link that loops
// on itself, a pair that loop on each other and a dangling one.
void makeTree(const std::string& r)
{
    for (const char* d : {"a", "a/b", "a/b/c", "a/b/c/d", ".cfg", ".cfg/inner",
                          "\xC3\xBC"
                          "ber",
                          "empty", "elsewhere", "elsewhere/x"}) {
        fs::create_directory(r + "/" + d);
    }
    int n = 0;
    for (const char* f :
         {"top.txt", "TOP2.TXT", "readme", ".dot", "a/one.txt", "a/two.bin", "a/b/three.txt",
          "a/b/c/four.txt.bak", "a/b/c/d/five.txt", ".cfg/settings.txt", ".cfg/inner/.deep",
          "\xC3\xBC"
          "ber/gr\xC3\xB6\xC3\x9F"
          "e.txt",
          "elsewhere/x/far.txt"}) {
        varnock_test::writeFileBytes(r + "/" + f, std::string(size_t(++n) * 37, 'z'));
    }
    fs::create_directory_symlink(r + "/elsewhere", r + "/a/b/jump");
    fs::create_directory_symlink("../..", r + "/a/b/back");
    fs::create_symlink("self", r + "/a/self");
    fs::create_symlink("pong", r + "/a/ping");
    fs::create_symlink("ping", r + "/a/pong");
    fs::create_symlink("missing.txt", r + "/gone.txt");
}

// What os.walk (not following links) reports: "D rel" for every directory name, "F rel size"
// for every other name, filtered like the list.
std::set<std::string> walkWithPython(const std::string& root, const char* pattern, bool hidden)
{
    std::ostringstream script;
    script << "import os, fnmatch, sys\n"
              "top = sys.argv[1]; pat = sys.argv[2]; hidden = sys.argv[3] == '1'\n"
              "for dp, dns, fns in os.walk(top, followlinks=False):\n"
              "    rel = os.path.relpath(dp, top)\n"
              "    for kind, names in (('D', dns), ('F', fns)):\n"
              "        for n in names:\n"
              "            if not hidden and n.startswith('.'): continue\n"
              "            if not fnmatch.fnmatchcase(n.lower(), pat.lower()): continue\n"
              "            p = n if rel == '.' else rel + '/' + n\n"
              "            full = os.path.join(dp, n)\n"
              "            size = os.path.getsize(full) if os.path.isfile(full) else 0\n"
              "            print(kind, p) if kind == 'D' else print(kind, p, size)\n";
    std::string scriptPath = root + ".walk.py";
    varnock_test::writeFileBytes(scriptPath, script.str());
    std::string out;
    int rc = varnock_test::runCommand("python3 '" + scriptPath + "' '" + root + "' '" + pattern +
                                          "' " + (hidden ? "1" : "0"),
                                      &out);
    fs::remove(scriptPath);
    EXPECT_EQ(rc, 0) << out;
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

std::set<std::string> listRecursively(const std::string& root, const char* pattern, bool hidden)
{
    FileList list;
    XString spec;
    spec.setFromUtf8((root + "/" + pattern).c_str());
    list.setFromPathPattern(spec);
    list.setRecurse(true);
    list.setIncludeHidden(hidden);
    EXPECT_TRUE(list.buildFileList());
    std::set<std::string> lines;
    for (list.reset(); list.hasCurrent(); list.nextFile()) {
        std::string rel = list.getRelativePathUtf8();
        EXPECT_EQ(std::string(list.getFullPathUtf8()), root + "/" + rel);
        lines.insert(list.isDirectory() ? "D " + rel
                                        : "F " + rel + " " + std::to_string(list.getFileSize()));
    }
    return lines;
}

TEST(FileListPeer, RecursiveScanMatchesPythonWalkWithoutFollowingLinks)
{
    ASSERT_TRUE(varnock_test::requirePeer("python3"));
    varnock_test::TempDir tmp;
    std::string root = tmp.path() + "/tree";
    fs::create_directory(root);
    makeTree(root);
    fs::path cwd = fs::current_path();

    struct Case {
        const char* pattern;
        bool hidden;
    } cases[] = {{"*", true}, {"*", false}, {"*.txt", true}, {"*.TXT", false}};
    for (const Case& c : cases) {
        std::set<std::string> expected = walkWithPython(root, c.pattern, c.hidden);
        if (c.hidden && std::string(c.pattern) == "*") {
            EXPECT_EQ(expected.count("D a/b/jump"), 1u);
            EXPECT_EQ(expected.count("D a/b/back"), 1u);
            EXPECT_EQ(expected.count("F a/ping 0"), 1u);
        }
        EXPECT_EQ(listRecursively(root, c.pattern, c.hidden), expected)
            << c.pattern << " hidden=" << c.hidden;
    }
    EXPECT_EQ(fs::current_path(), cwd);
}

} // namespace
