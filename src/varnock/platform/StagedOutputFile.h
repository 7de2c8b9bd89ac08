#pragma once
// StagedOutputFile: an output file that a caller names and that must never be left half written.
// The bytes go into a new file beside the target, which takes the target's name only when the
// writer commits, so a failure leaves whatever was at the path before, and nothing is ever
// truncated or removed but the file this object created. What open finds at the path decides:
//
//   nothing         a new file under a temporary name in the same directory (O_CREAT|O_EXCL|
//                   O_NOFOLLOW, the permission bits a plain create gives: 0666 less the umask);
//                   commit renames it to the path, and fails (EEXIST) when mayReplace is false
//                   and something took the name meanwhile.
//   a regular file  (symbolic links followed to it) with mayReplace: the same, beside the file the
//                   links lead to, with that file's permission bits (set-id bits dropped); commit
//                   flushes it to the device and renames it over that file. A file the caller may
//                   not write (EACCES) is not replaced. Without mayReplace: EEXIST, nothing is
//                   opened.
//   anything else   a device, a FIFO, a terminal: opened for writing in place, without creating
//                   or truncating; commit and discard only close it. A FIFO without a reader fails
//                   at once (ENXIO) instead of waiting for one. Without mayReplace: EEXIST.
//
// A symbolic link that leads nowhere, a directory or a socket is refused. A new file is not
// synced to the device: commit guarantees the name, not its durability across a crash.
//
// Names another user may have planted: in a sticky, world-writable directory (the system's
// temporary directory) anyone can create a name the caller is about to write. There a symbolic
// link, a FIFO or device, or a regular file that belongs neither to the caller (its effective
// user) nor to the directory's owner is refused with EACCES and refusal() says why: the link is
// not followed, the FIFO is closed before a byte reaches it, the file is neither replaced nor
// has its permission bits copied. A FIFO or device is judged on the descriptor opened for
// writing (O_NOFOLLOW, O_NONBLOCK), a regular file on a descriptor of its own (O_PATH), never
// on the name alone. Elsewhere, and for names of the caller's own, nothing changes.

#include <varnock/platform/Types.h>

#include <string>

namespace varnock {

class StagedOutputFile {
public:
    StagedOutputFile();
    // Discards what was not committed.
    ~StagedOutputFile();
    StagedOutputFile(const StagedOutputFile&) = delete;
    StagedOutputFile& operator=(const StagedOutputFile&) = delete;

    // Opens the output for utf8Path (see above). 0, or the errno of the failure (the last error
    // is set too).
    int open(const char* utf8Path, bool mayReplace);
    // The descriptor to write to (-1 before open and after commit or discard).
    int fd() const { return m_fd; }
    // True when the output is written in place (not a regular file).
    bool inPlace() const { return m_inPlace; }
    // Why the last open refused a name another user may have planted (the path, what it is and
    // its owner); empty when it refused nothing for that reason.
    const std::string& refusal() const { return m_refusal; }

    // Closes the file and gives it its name. 0, or the errno of the failure; the temporary file
    // is then removed and the target is as it was.
    int commit();
    // Closes and removes the temporary file (an output written in place is only closed).
    void discard();

private:
    void closeFd();
    // The steps of open for a name that holds a device or FIFO, and for the new file beside the
    // target (replacedMode: the permission bits of the file it replaces).
    int openInPlace();
    int createBeside(unsigned replacedMode);

    int m_fd = -1;
    bool m_inPlace = false;
    bool m_mayReplace = false;
    // The target is an existing regular file that the commit replaces.
    bool m_replacing = false;
    std::string m_refusal;
    // The temporary file and the name it takes, both in the target's directory.
    std::string m_tempPath;
    std::string m_targetPath;
};

} // namespace varnock
