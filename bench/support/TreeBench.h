#pragma once
// What the benchmarks over a tree of the system's files share: how large the tree is to be and
// where their archives and targets go.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace varnock_bench {

// The tree's size in bytes: VARNOCK_BENCH_BYTES, else about 1 GB.
inline unsigned long long treeTargetBytes()
{
    if (const char* env = std::getenv("VARNOCK_BENCH_BYTES"))
        return std::strtoull(env, nullptr, 10);
    return 1000ull * 1000 * 1000;
}

// name in the system's temporary directory.
inline std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

} // namespace varnock_bench
