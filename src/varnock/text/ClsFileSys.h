#pragma once
// The public FileSys object: whole text files read and written in a named charset, with the log
// members of every facade (its XML rendering is served as LastError).

#include <varnock/foundation/ClsBase.h>

namespace varnock {

class XString;

class ClsFileSys : public ClsBase {
public:
    ClsFileSys();
    ~ClsFileSys() override;

    // The XML rendering of the log, line ends as CR LF.
    void get_LastError(XString& out);

    // Replaces out with the whole file's text decoded from the charset (an empty or unknown
    // name means the ANSI code page). False, with out empty, when the file cannot be read or
    // nothing of a non-empty file can be decoded; a file that decodes only in part gives the
    // text decoded, and the log says what failed.
    bool ReadTextFile(XString& filename, XString& charset, XString& out);
    // Creates or replaces the file with the text encoded in the charset (names as for
    // ReadTextFile), without a byte-order mark. False, with no file written, when the name is
    // empty, the text has characters the charset cannot represent, or the file cannot be
    // written.
    bool WriteTextFile(XString& filename, XString& text, XString& charset);

private:
    int codePageOf(XString& charset);
};

} // namespace varnock
