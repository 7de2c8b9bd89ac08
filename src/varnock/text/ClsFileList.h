#pragma once
// ClsFileList: the sorted full paths of the files, or of the subdirectories, that a directory
// plus wildcard path patterns, handed out as a new string array. It keeps no log and no state.

namespace varnock {

class ClsStringArray;

class ClsFileList {
public:
    ClsFileList();
    virtual ~ClsFileList();

    // A new array (the caller owns it) with Unique on, holding the UTF-8 full paths of the files
    // the path pattern names, in byte order; empty when the directory cannot be read, null when
    // memory runs out.
    ClsStringArray* getFiles(const char* utf8Spec);
    // The same for the subdirectories.
    ClsStringArray* getDirectories(const char* utf8Spec);

private:
    ClsStringArray* sortedPaths(const char* utf8Spec, bool directories);
};

} // namespace varnock
