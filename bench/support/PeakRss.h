#pragma once
// The process's peak resident size so far (VmHWM), for benchmarks that show how far a piece of
// work made it grow.

#include <fstream>
#include <string>

namespace varnock_bench {

// In bytes; 0 when the system does not tell.
inline unsigned long long peakRss()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

} // namespace varnock_bench
