/*
 * Defines the defaulted constructor and destructor; the header's initializers set the fields.
 */
#include <varnock/zip/ZippedFileInfo.h>

namespace varnock {

ZippedFileInfo::ZippedFileInfo() = default;
ZippedFileInfo::~ZippedFileInfo() = default;

} // namespace varnock
