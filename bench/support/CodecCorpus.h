#pragma once
// The two corpora of the deflate and inflate benchmarks, made at run time so that nothing large is
// committed:
//   text    the files of the directory named by VARNOCK_BENCH_TEXT (all regular files, in name
//           order), four times over; without it this repository's own sources and documents,
//           repeated to the same 8.8 MB
//   binary  the C++ runtime this program has loaded (libstdc++) followed by the cmake executable
//           found on PATH: 11.4 MB of machine code, symbol tables and data on Debian 12
// Each is read once per process.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace varnock_bench {

struct Corpus {
    const char* name;
    std::string bytes;
};

namespace detail {

inline std::string readFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Regular files under dir (recursively when deep) whose extension is in exts (any when empty),
// in name order.
inline std::vector<std::filesystem::path> listFiles(const std::filesystem::path& dir, bool deep,
                                                    const std::vector<std::string>& exts)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    auto take = [&](const std::filesystem::directory_entry& e) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file(ec) &&
            (exts.empty() || std::find(exts.begin(), exts.end(), ext) != exts.end()))
            files.push_back(e.path());
    };
    if (deep) {
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            take(*it);
    } else {
        for (auto it = std::filesystem::directory_iterator(dir, ec);
             it != std::filesystem::directory_iterator(); it.increment(ec))
            take(*it);
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::filesystem::path sourceRoot()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

inline std::filesystem::path findOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::path(dir) / program;
        if (!dir.empty() && std::filesystem::is_regular_file(p, ec))
            return std::filesystem::canonical(p, ec);
    }
    return {};
}

// The first mapped file of this process whose name contains fragment.
inline std::filesystem::path mappedLibrary(const std::string& fragment)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(fragment, slash) != std::string::npos)
            return line.substr(slash);
    }
    return {};
}

} // namespace detail

constexpr size_t kTextCorpusFallbackSize = 8800000;

inline const Corpus& textCorpus()
{
    static const Corpus corpus = [] {
        std::string once;
        if (const char* dir = std::getenv("VARNOCK_BENCH_TEXT")) {
            for (const auto& f : detail::listFiles(dir, false, {}))
                once += detail::readFile(f);
        }
        std::string all;
        if (!once.empty()) {
            for (int i = 0; i < 4; ++i)
                all += once;
            return Corpus{"text", all};
        }
        for (const auto& f :
             detail::listFiles(detail::sourceRoot(), true, {".cpp", ".h", ".md", ".txt"})) {
            if (f.string().find("/build/") == std::string::npos) once += detail::readFile(f);
        }
        if (once.empty()) once = "no text found for the corpus\n";
        while (all.size() < kTextCorpusFallbackSize)
            all += once;
        all.resize(kTextCorpusFallbackSize);
        return Corpus{"text", all};
    }();
    return corpus;
}

inline const Corpus& binaryCorpus()
{
    static const Corpus corpus = [] {
        std::string all = detail::readFile(detail::mappedLibrary("libstdc++"));
        all += detail::readFile(detail::findOnPath("cmake"));
        if (all.empty()) all = detail::readFile("/proc/self/exe");
        return Corpus{"binary", all};
    }();
    return corpus;
}

inline const Corpus& corpus(int which)
{
    return which == 0 ? textCorpus() : binaryCorpus();
}

} // namespace varnock_bench
