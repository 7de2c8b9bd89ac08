// The Email object's copies (an exact copy, a reply, a forward) and its replace patterns.
//
// Every copy is the engine's: the e-mail is rendered to MIME and parsed again, and what MIME does
// not carry is carried over (Email2::clone). A copy is a new, independent object the caller owns.
//
// Replace patterns are the facade's own list, pairs of a pattern and its replacement in the order
// they were set, unique by exact text. They survive loading another e-mail into the object and
// are not part of its MIME or XML form. The mail manager sends cloneWithReplacements' copy in
// place of the e-mail whenever hasReplacePatterns is true.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <algorithm>
#include <string>

namespace varnock {

// ---- Copies

ClsEmail* ClsEmail::Clone()
{
    CallFrame frame(*this, "Clone");
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        if (!m_engine) {
            m_log.logError("No email object!");
            return nullptr;
        }
        std::unique_ptr<Email2> copy = m_engine->clone(&m_log);
        if (!copy) {
            m_log.logError("Clone failed!");
            return nullptr;
        }
        std::unique_ptr<ClsEmail> out(new ClsEmail(std::move(copy)));
        out->m_replacePatterns = m_replacePatterns;
        return out.release();
    });
}

namespace {

// A copy of the engine turned by the given step; null (with the reason logged) when the copy
// cannot be made.
template <class Turn> std::unique_ptr<Email2> turnedCopy(Email2* engine, LogBase& log, Turn turn)
{
    if (!engine) {
        log.logError("No email object!");
        return nullptr;
    }
    std::unique_ptr<Email2> copy = engine->clone(&log);
    if (!copy) {
        log.logError("Clone failed!");
        return nullptr;
    }
    turn(*copy);
    return copy;
}

} // namespace

ClsEmail* ClsEmail::CreateReply()
{
    CallFrame frame(*this, "CreateReply");
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        std::unique_ptr<Email2> reply =
            turnedCopy(m_engine.get(), m_log, [](Email2& e) { e.makeReply(); });
        return reply ? new ClsEmail(std::move(reply)) : nullptr;
    });
}

ClsEmail* ClsEmail::CreateForward()
{
    CallFrame frame(*this, "CreateForward");
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        std::unique_ptr<Email2> forward =
            turnedCopy(m_engine.get(), m_log, [](Email2& e) { e.makeForward(); });
        return forward ? new ClsEmail(std::move(forward)) : nullptr;
    });
}

// ---- Replace patterns

namespace {

ClsEmail::ReplacePatterns::iterator findPattern(ClsEmail::ReplacePatterns& list,
                                                const char* pattern)
{
    return std::find_if(
        list.begin(), list.end(),
        [&](const std::pair<std::string, std::string>& p) { return p.first == pattern; });
}

} // namespace

bool ClsEmail::SetReplacePatternX(XString& pattern, XString& replacement)
{
    return runNoThrow(false,
                      [&] { return SetReplacePattern(pattern.getUtf8(), replacement.getUtf8()); });
}

bool ClsEmail::SetReplacePattern(const char* utf8Pattern, const char* utf8Replacement)
{
    CallFrame frame(*this, "SetReplacePattern");
    return frame.run(false, [&] {
        const char* pattern = utf8Pattern ? utf8Pattern : "";
        const char* replacement = utf8Replacement ? utf8Replacement : "";
        if (*pattern == '\0') {
            m_log.logError("Pattern is empty");
            return false;
        }
        m_log.logData("pattern", pattern);
        m_log.logData("replace_string", replacement);
        // Built before the old pair goes, so running out of memory leaves the list as it was.
        std::pair<std::string, std::string> pair(pattern, replacement);
        m_replacePatterns.reserve(m_replacePatterns.size() + 1);
        auto existing = findPattern(m_replacePatterns, pattern);
        if (existing != m_replacePatterns.end()) m_replacePatterns.erase(existing);
        m_replacePatterns.push_back(std::move(pair));
        return true;
    });
}

int ClsEmail::get_NumReplacePatterns()
{
    return static_cast<int>(m_replacePatterns.size());
}

bool ClsEmail::GetReplacePatternX(int index, XString& out)
{
    out.clear();
    StringBuffer value;
    return GetReplacePattern(index, value) && setUtf8Out(value, out);
}

bool ClsEmail::GetReplacePattern(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetReplacePattern");
    return frame.run(false, [&] {
        if (index < 0 || static_cast<size_t>(index) >= m_replacePatterns.size()) {
            m_log.logError("No pattern at the specified index");
            m_log.logDataLong("index", index);
            return false;
        }
        out.append(m_replacePatterns[static_cast<size_t>(index)].first.c_str());
        return true;
    });
}

bool ClsEmail::GetReplaceStringX(int index, XString& out)
{
    out.clear();
    StringBuffer value;
    return GetReplaceString(index, value) && setUtf8Out(value, out);
}

bool ClsEmail::GetReplaceString(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetReplaceString");
    return frame.run(false, [&] {
        if (index < 0 || static_cast<size_t>(index) >= m_replacePatterns.size()) {
            const std::string text = "No replace string found at index " + std::to_string(index);
            m_log.logError(text.c_str());
            return false;
        }
        out.append(m_replacePatterns[static_cast<size_t>(index)].second.c_str());
        return true;
    });
}

bool ClsEmail::GetReplaceString2X(XString& pattern, XString& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        StringBuffer value;
        if (!GetReplaceString2(pattern.getUtf8(), value)) return false;
        out.setFromUtf8(value.getString());
        return true;
    });
}

bool ClsEmail::GetReplaceString2(const char* utf8Pattern, StringBuffer& out)
{
    CallFrame frame(*this, "GetReplaceString2");
    return frame.run(false, [&] {
        const char* pattern = utf8Pattern ? utf8Pattern : "";
        if (*pattern == '\0') {
            m_log.logError("Pattern is empty");
            return false;
        }
        auto found = findPattern(m_replacePatterns, pattern);
        if (found == m_replacePatterns.end()) {
            m_log.logError("Pattern not found");
            m_log.logData("pattern", pattern);
            return false;
        }
        out.append(found->second.c_str());
        return true;
    });
}

// ---- For the mail manager

std::unique_ptr<Email2> ClsEmail::cloneWithReplacements(LogBase* log)
{
    return runNoThrow<std::unique_ptr<Email2>>(
        nullptr,
        [&]() -> std::unique_ptr<Email2> {
            if (log) {
                for (const auto& p : m_replacePatterns) {
                    const std::string line = "Replacing [" + p.first + "] with [" + p.second + "]";
                    log->logInfo(line.c_str());
                }
            }
            if (!m_engine) {
                if (log) log->logError("No email object!");
                return nullptr;
            }
            return m_engine->cloneWithReplacements(m_replacePatterns, log);
        },
        [&](EscapeKind kind, const char* what) { ClsBase::logEscape(log, kind, what); });
}

} // namespace varnock
