// ParseEngine: a cursor over the text of a whole file.

#include <varnock/foundation/ParseEngine.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/XString.h>

namespace varnock {

ParseEngine::ParseEngine(const char* utf8Path, bool* ok, LogBase& log)
{
    XString path;
    path.setFromUtf8(utf8Path);
    bool loaded = m_text.loadFromFile(path, &log);
    if (ok) *ok = loaded;
}

} // namespace varnock
