#pragma once
// Where the library keeps data of its own that outlives a process: the key containers now, the
// certificate stores beside them. Each kind has a directory of user scope and one of machine
// scope:
//   user:    $XDG_DATA_HOME/varnock/<kind> (XDG_DATA_HOME must be an absolute path), else
//            $HOME/.local/share/varnock/<kind>;
//   machine: the directory named by the kind's own environment variable, else
//            /var/lib/varnock/<kind>.
// Both are read from the environment on every call, so tests and applications can move them.
// The directories are private: created with mode 0700, level by level.

#include <string>

namespace varnock {

// The user-scope directory of a kind ("keys", "stores"); empty when neither XDG_DATA_HOME nor
// HOME gives one.
std::string userDataDirectory(const char* kind);

// The machine-scope directory of a kind: $<variable> when set and not empty, else
// /var/lib/varnock/<kind>.
std::string machineDataDirectory(const char* kind, const char* variable);

// Creates every missing level of an absolute or relative directory path with mode 0700 (levels
// that exist are left as they are). 0, or the errno of the level that failed (ENOTDIR when the
// path names something that is not a directory).
int makePrivateDirectories(const std::string& path);

} // namespace varnock
