#pragma once
// Creating directory paths one level at a time. Nothing here changes the process's current
// directory: a relative path is created below it, an absolute one from the root.
//
// Both '/' and '\' separate directories; empty components are skipped. A drive prefix ("C:") has
// no meaning on this system, so it is an ordinary component, and as a component holding ':' it is
// refused. These creators do not judge where a path leads (".." is passed to the system as it
// is); a name taken from outside goes through FileSys::resolveBeneath first.

#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;
class StringBuffer;

// Steps from the directory currentDir (empty: the process's current directory) into its child
// name, creating the child when missing; on success currentDir names the child. A null or empty
// name, or one holding '\', '/' or ':', logs the information line "Cannot set directory, bad
// path" and ("path", the name, or "null") and gives false. A failed creation logs the error
// "Failed to create directory", ("path", the name) and the error line "CreateDirectory: " with
// the system's text, and gives false; currentDir is then unchanged.
bool enterOrCreateDirectory(StringBuffer& currentDir, const char* name, LogBase* log);

// Creates every missing directory of utf8Path; true when it is a directory at the end.
bool createDirectoryPath(const char* utf8Path, LogBase* log);

// createDirectoryPath; kept as its own name for the callers that expect the current directory to
// be restored afterwards (it is never changed).
bool ensureDirectoryExists(const char* utf8Path, LogBase* log);

// Creates the directory part of a file path (everything before its last '/' or '\'); true at once
// when there is none. Writers call it before creating a file.
bool ensureFileDirectoryExists(const char* filePath, LogBase* log);

} // namespace varnock
