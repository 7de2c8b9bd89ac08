// The Xml object's fetch of a document over HTTP. The HTTP client lives far above the XML layer
// and is not part of the library yet, so the member checks its argument and then fails, saying
// so; the web layer will take over its definition.

#include <varnock/xml/ClsXml.h>

#include <varnock/foundation/StringBuffer.h>

namespace varnock {

ClsXml* ClsXml::HttpGet(const char* url)
{
    CallFrame frame(*this, "HttpGet");
    return frame.run(static_cast<ClsXml*>(nullptr), [&]() -> ClsXml* {
        if (url == nullptr) {
            m_log.logError("URL parameter is NULL");
            return nullptr;
        }
        StringBuffer target(url);
        target.trimWhitespace();
        if (target.getSize() == 0) {
            m_log.logError("URL parameter is empty");
            return nullptr;
        }
        m_log.logError("Fetching a document over HTTP is not available: this build of the "
                       "library has no HTTP client yet.");
        return nullptr;
    });
}

} // namespace varnock
