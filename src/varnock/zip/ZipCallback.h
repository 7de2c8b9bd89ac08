#pragma once
// ZipCallback: the event interface of the Zip operations that add files, write, extract or unzip
// an archive, or write a self-extractor. One object is handed, optionally, to such an operation
// for that one call, and it is also the ProgressEvent of the operation's ProgressMonitor, so it
// receives both the per-file events and the percent-done and abort-check reports.
//
// Routing of the progress reports: a percent report goes to WriteZipPercentDone while the
// operation writes an archive (setWritingZip(true), set by the writer at its start) and to
// UnzipPercentDone otherwise; an abort check goes to AbortCheck.
//
// Every default does nothing and leaves the flag it is given as it is, so a subclass overrides
// only the events it wants. A handler asks for a file to be left out by setting *exclude, and for
// the operation to stop by setting *abort. Entry names in ToBeZipped, FileZipped, ToBeUnzipped and
// FileUnzipped use '\' as the separator; ToBeAdded and FileAdded get file paths as found. Mind
// the argument order: FileZipped passes the uncompressed size first, ToBeUnzipped and
// FileUnzipped the compressed size first.

#include <varnock/foundation/ProgressEvent.h>
#include <varnock/platform/Types.h>

namespace varnock {

class ZipCallback : public ProgressEvent {
public:
    // Percent reports go to UnzipPercentDone until setWritingZip(true).
    ZipCallback();
    ~ZipCallback() override;

    // Which percent event receives the progress reports.
    void setWritingZip(bool writing) { m_writingZip = writing; }
    bool isWritingZip() const { return m_writingZip; }

    // ---- The progress interface, routed to the events below
    // WriteZipPercentDone while writing an archive, else UnzipPercentDone.
    void percentDone(s32 percent, bool* abort) override;
    // AbortCheck.
    void abortCheck(bool* abort) override;

    // ---- The events
    virtual void AbortCheck(bool* abort);
    virtual void WriteZipPercentDone(s32 percent, bool* abort);
    virtual void UnzipPercentDone(s32 percent, bool* abort);
    virtual void ToBeAdded(const char* utf8FileName, u32 fileSize, bool* exclude);
    virtual void FileAdded(const char* utf8FileName, u32 fileSize, bool* abort);
    virtual void ToBeZipped(const char* utf8FileName, u32 fileSize, bool* exclude);
    virtual void FileZipped(const char* utf8FileName, u32 fileSize, u32 compressedSize,
                            bool* abort);
    virtual void ToBeUnzipped(const char* utf8FileName, u32 compressedSize, u32 fileSize,
                              bool* exclude);
    virtual void FileUnzipped(const char* utf8FileName, u32 compressedSize, u32 fileSize,
                              bool* abort);
    virtual void AddFilesBegin();
    virtual void AddFilesEnd();
    virtual void WriteZipBegin();
    virtual void WriteZipEnd();
    virtual void UnzipBegin();
    virtual void UnzipEnd();

private:
    bool m_writingZip = false;
};

} // namespace varnock
