// A whole archive opened and extracted into a fresh directory whose tree already holds links
// that lead outside it (one relative, one absolute): whatever the bytes, nothing may appear
// beside the target, nothing in the directory the links lead to may change, and nothing inside
// the target may be anything but files and directories the extraction made (the planted links
// stay as they were).

#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ZipSystem.h>

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnock;

namespace {

std::string g_parent;

void removeParentAtExit()
{
    nftw(
        g_parent.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

const std::string& parentDir()
{
    if (g_parent.empty()) {
        std::string tmpl = "/tmp/vn-zipextract-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        g_parent = tmpl;
        atexit(removeParentAtExit);
    }
    return g_parent;
}

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

void removeTree(const std::string& dir)
{
    chmod(dir.c_str(), 0700);
    nftw(
        dir.c_str(),
        [](const char* path, const struct stat* st, int, struct FTW*) {
            if (S_ISDIR(st->st_mode)) chmod(path, 0700);
            return remove(path);
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// Everything beneath the target is a regular file or a directory, except the planted links,
// which still lead where they did.
void checkTarget(const std::string& dir, const std::string& relative, const std::string& outside)
{
    for (const std::string& n : namesIn(dir)) {
        const std::string path = dir + "/" + n;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) abort();
        if (S_ISLNK(st.st_mode)) {
            char to[4096];
            const ssize_t len = readlink(path.c_str(), to, sizeof to - 1);
            if (len < 0) abort();
            const std::string target(to, size_t(len));
            const bool planted = (relative.empty() && n == "rel" && target == "../outside") ||
                                 (relative.empty() && n == "abs" && target == outside);
            if (!planted) abort();
        } else if (S_ISDIR(st.st_mode)) {
            chmod(path.c_str(), 0700);
            checkTarget(path, relative + n + "/", outside);
        } else if (!S_ISREG(st.st_mode)) {
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1000000) return 0;
    const std::string base = parentDir() + "/run";
    const std::string root = base + "/root";
    const std::string outside = base + "/outside";
    removeTree(base);
    if (mkdir(base.c_str(), 0700) != 0 || mkdir(root.c_str(), 0700) != 0 ||
        mkdir(outside.c_str(), 0700) != 0)
        abort();
    const std::string sentinel = outside + "/sentinel";
    if (FILE* f = fopen(sentinel.c_str(), "w")) {
        fputs("keep", f);
        fclose(f);
    }
    if (symlink("../outside", (root + "/rel").c_str()) != 0 ||
        symlink(outside.c_str(), (root + "/abs").c_str()) != 0)
        abort();

    ZipSystem* system = new ZipSystem();
    system->addRef();
    auto owned = std::make_unique<ClsZip2>(system);
    ClsZip2* zip = owned.get();
    system->registerZip(std::move(owned));
    XString password;
    password.setFromUtf8("pw");
    zip->SetPassword(password);
    if (zip->openFromMemory(data, u32(size), *zip->getLog())) {
        XString target;
        target.setFromUtf8(root.c_str());
        zip->Unzip(target, nullptr);
        zip->UnzipInto(target, nullptr);
    }
    system->release();

    if (namesIn(parentDir()) != std::vector<std::string>{"run"}) abort();
    std::vector<std::string> top = namesIn(base);
    if (top.size() != 2) abort();
    if (namesIn(outside) != std::vector<std::string>{"sentinel"}) abort();
    struct stat st {};
    if (stat(sentinel.c_str(), &st) != 0 || st.st_size != 4) abort();
    checkTarget(root, "", outside);
    return 0;
}
