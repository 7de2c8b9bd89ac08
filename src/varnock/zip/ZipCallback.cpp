#include <varnock/zip/ZipCallback.h>

namespace varnock {

ZipCallback::ZipCallback() = default;

ZipCallback::~ZipCallback() = default;

void ZipCallback::percentDone(s32 percent, bool* abort)
{
    if (m_writingZip)
        WriteZipPercentDone(percent, abort);
    else
        UnzipPercentDone(percent, abort);
}

void ZipCallback::abortCheck(bool* abort)
{
    AbortCheck(abort);
}

void ZipCallback::AbortCheck(bool*) {}

void ZipCallback::WriteZipPercentDone(s32, bool*) {}

void ZipCallback::UnzipPercentDone(s32, bool*) {}

void ZipCallback::ToBeAdded(const char*, u32, bool*) {}

void ZipCallback::FileAdded(const char*, u32, bool*) {}

void ZipCallback::ToBeZipped(const char*, u32, bool*) {}

void ZipCallback::FileZipped(const char*, u32, u32, bool*) {}

void ZipCallback::ToBeUnzipped(const char*, u32, u32, bool*) {}

void ZipCallback::FileUnzipped(const char*, u32, u32, bool*) {}

void ZipCallback::AddFilesBegin() {}

void ZipCallback::AddFilesEnd() {}

void ZipCallback::WriteZipBegin() {}

void ZipCallback::WriteZipEnd() {}

void ZipCallback::UnzipBegin() {}

void ZipCallback::UnzipEnd() {}

} // namespace varnock
