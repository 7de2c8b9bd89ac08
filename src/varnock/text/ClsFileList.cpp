#include <varnock/text/ClsFileList.h>

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/FileList.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ClsStringArray.h>

namespace varnock {

ClsFileList::ClsFileList() = default;

ClsFileList::~ClsFileList() = default;

ClsStringArray* ClsFileList::getFiles(const char* utf8Spec)
{
    return sortedPaths(utf8Spec, false);
}

ClsStringArray* ClsFileList::getDirectories(const char* utf8Spec)
{
    return sortedPaths(utf8Spec, true);
}

ClsStringArray* ClsFileList::sortedPaths(const char* utf8Spec, bool directories)
{
    auto* result = new ClsStringArray;
    result->put_Unique(true);
    FileList list;
    ExtPtrArray paths;
    if (directories) {
        list.getSortedDirPaths(utf8Spec, paths);
    } else {
        list.getSortedFilePaths(utf8Spec, paths);
    }
    for (int i = 0; i < paths.getSize(); ++i) {
        result->appendString(static_cast<StringBuffer*>(paths.elementAt(i))->getString());
    }
    paths.deleteAllObjects();
    return result;
}

} // namespace varnock
