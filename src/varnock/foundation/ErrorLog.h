#pragma once
// The tree of a call log and the stack of its open contexts. The root context "VarnockLog" is
// always present and always open; entries go under the innermost open context. Leaving a context
// drops it from its parent when nothing was logged in it, unless the parent is the root: so a
// method that logged nothing leaves no trace, while the facade method's own context stays.
//
// Renderings: indented text, HTML with nested blockquotes, and XML. The XML form is always a
// well-formed document (see LogXmlText.h for how names and values are written).

#include <varnock/foundation/ExtPtrArray.h>

#include <memory>

namespace varnock {

class LogEntry2;
class StringBuffer;

class ErrorLog {
public:
    static constexpr const char* kRootName = "VarnockLog";

    // A tree holding only the open root context. Each member below either does all it says or,
    // when memory runs out, throws std::bad_alloc and leaves the tree as it was.
    ErrorLog();
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // Deletes everything below the root, which is left open and empty.
    void clear();
    // Opens a new context under the innermost one.
    void enterContext(const char* name);
    // Closes the innermost context (never the root) and prunes it when it stayed empty and its
    // parent is not the root.
    void leaveContext();
    // Adds a node of the given kind (LogEntry2::kError, kInfo, kRaw) holding a copy of text.
    void addMessage(char kind, const char* text);
    // Adds a name/value tag.
    void addTag(const char* name, const char* value);

    // Append the renderings of the whole tree to out.
    void appendText(StringBuffer& out) const;
    void appendHtml(StringBuffer& out) const;
    void appendXml(StringBuffer& out) const;

    const LogEntry2* getRoot() const { return m_root.get(); }
    // Number of open contexts, the root included.
    int getOpenDepth() const { return m_stack.getSize(); }

private:
    static std::unique_ptr<LogEntry2> newRoot();
    LogEntry2* top() const;
    void add(std::unique_ptr<LogEntry2> entry);

    std::unique_ptr<LogEntry2> m_root;
    ExtPtrArray m_stack; // LogEntry2*, not owning: the root owns the tree
};

} // namespace varnock
