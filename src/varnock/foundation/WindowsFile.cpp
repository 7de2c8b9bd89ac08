#include <varnock/foundation/WindowsFile.h>

namespace varnock {

WindowsFile::WindowsFile() = default;

WindowsFile::~WindowsFile()
{
    // Each step deletes the entry after this one once it no longer owns the rest.
    while (next)
        next = std::move(next->next);
}

} // namespace varnock
