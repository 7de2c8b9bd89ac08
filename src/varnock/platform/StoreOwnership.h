#pragma once
// StoreOwnership: the rule every store the library keeps on disk (the key containers, the
// certificate stores and store files, the file-backed registry) applies before it reads or
// writes. Each directory and file of a store must belong to the caller (the process's effective
// user) or to root, and neither its group nor others may write it: the check ssh makes of its own
// files. A store that another local user made, or can change, would otherwise hand the caller
// that user's keys and trusted roots as its own, or take the caller's keys into a directory that
// user owns; such a store appears wherever the environment names a store directory inside a
// world-writable one.
//
// The check is made on an open descriptor (directories opened with O_DIRECTORY, O_NOFOLLOW where
// the store never follows links), so what is judged is what is then used. A refusal sets the
// calling thread's last error to cryptoerr::kUntrustedStore, and lastErrorText of that code gives
// the refusal: the path, its owner and what is wrong, for the log of the call.

#include <string>

namespace varnock {

// True when the open descriptor fd (the store's directory or file named path) passes the rule.
// Otherwise false, with the last error set and the refusal kept (see above); a descriptor that
// cannot be examined fails with its errno as the last error.
bool trustedStoreEntry(int fd, const std::string& path);

// Opens the directory path for reading (O_DIRECTORY, and O_NOFOLLOW for the last component unless
// followLink) and checks it: the descriptor, or -1 with *error the errno of the open (ENOENT for
// a missing directory, ENOTDIR or ELOOP for something else in its place) or kUntrustedStore.
int openTrustedStoreDirectory(const std::string& path, bool followLink, int* error);

// The same for a file inside an open store directory, opened with openat(dirFd, name, flags |
// O_NOFOLLOW | O_CLOEXEC).
int openTrustedStoreFile(int dirFd, const std::string& dirPath, const char* name, int flags,
                         int* error);

// The text of the calling thread's last refusal ("" when there was none).
const std::string& untrustedStoreText();

} // namespace varnock
