/*
 * Turns a std::string path or byte string into the arguments the archive's open calls take and
 * returns their result unchanged.
 */
#include "support/ZipArchiveOpen.h"

#include <varnock/foundation/XString.h>

using namespace varnock;

namespace varnock_test {

bool openArchiveFile(ClsZip2& zip, const std::string& path)
{
    XString name;
    name.setFromUtf8(path.c_str());
    return zip.OpenZip(name);
}

bool openArchiveBytes(ClsZip2& zip, const std::string& bytes)
{
    return zip.openFromMemory(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()),
                              *zip.getLog());
}

} // namespace varnock_test
