#include <varnock/text/ClsFileList.h>

#include <varnock/foundation/FileList.h>
#include <varnock/foundation/NoThrow.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ClsStringArray.h>

#include <memory>

namespace varnock {

ClsFileList::ClsFileList() = default;

ClsFileList::~ClsFileList() = default;

ClsStringArray* ClsFileList::getFiles(const char* utf8Spec)
{
    return runNoThrow<ClsStringArray*>(nullptr, [&] { return sortedPaths(utf8Spec, false); });
}

ClsStringArray* ClsFileList::getDirectories(const char* utf8Spec)
{
    return runNoThrow<ClsStringArray*>(nullptr, [&] { return sortedPaths(utf8Spec, true); });
}

ClsStringArray* ClsFileList::sortedPaths(const char* utf8Spec, bool directories)
{
    auto result = std::make_unique<ClsStringArray>();
    result->put_Unique(true);
    FileList list;
    OwnedPtrArray<StringBuffer> paths;
    if (directories) {
        list.getSortedDirPaths(utf8Spec, paths.fillTarget());
    } else {
        list.getSortedFilePaths(utf8Spec, paths.fillTarget());
    }
    // The paths of one listing are distinct, so Unique never refuses one: a refusal means the
    // array could not take it, and a partial list must not pass for the whole.
    for (int i = 0; i < paths.getSize(); ++i) {
        if (!result->appendString(paths.elementAt(i)->getString())) return nullptr;
    }
    return result.release();
}

} // namespace varnock
