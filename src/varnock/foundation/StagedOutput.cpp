#include <varnock/foundation/StagedOutput.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/platform/LastError.h>

#include <cerrno>

namespace varnock {

StagedOutput::StagedOutput() = default;

StagedOutput::~StagedOutput()
{
    discard();
}

bool StagedOutput::open(const char* utf8Path, bool mayReplace, const char* failText, LogBase& log,
                        const char* existsText)
{
    discard();
    const int rc = m_file.open(utf8Path != nullptr ? utf8Path : "", mayReplace);
    if (rc != 0) {
        log.logError(failText);
        log.logData("filename", utf8Path != nullptr ? utf8Path : "");
        if (rc == EEXIST && !mayReplace && existsText != nullptr)
            log.logError(existsText);
        else if (!m_file.refusal().empty())
            log.logError(m_file.refusal().c_str());
        else
            log.logError(lastErrorText(rc).c_str());
        return false;
    }
    m_out.reset(new OutputFile(m_file.fd()));
    return true;
}

Output* StagedOutput::output()
{
    return m_out.get();
}

bool StagedOutput::finish(bool ok, LogBase& log)
{
    m_out.reset();
    if (!ok) {
        m_file.discard();
        return false;
    }
    const int rc = m_file.commit();
    if (rc != 0) {
        log.logError("Failed to complete the output file");
        log.logError(lastErrorText(rc).c_str());
        return false;
    }
    return true;
}

void StagedOutput::discard()
{
    m_out.reset();
    m_file.discard();
}

} // namespace varnock
