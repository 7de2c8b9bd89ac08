#pragma once
// One node of the call-log tree: a context (a method that was entered, holding the nodes logged
// while it was open), an error, an information line, a raw XML line or a name/value tag.

#include <varnock/foundation/VarnockObject.h>

namespace varnock {

class ExtPtrArray;
class StringBuffer;

class LogEntry2 : public VarnockObject {
public:
    static constexpr char kContext = 'C';
    static constexpr char kError = 'E';
    static constexpr char kInfo = 'I';
    static constexpr char kRaw = 'X';
    static constexpr char kTag = 'T';

    // An information node with no name, no text and no children.
    LogEntry2();
    // Deletes the name, the text and the whole subtree (without recursion, so a very deep tree
    // cannot exhaust the stack).
    ~LogEntry2() override;
    LogEntry2(const LogEntry2&) = delete;
    LogEntry2& operator=(const LogEntry2&) = delete;

    // A context named name (null is taken as empty) with a fresh, empty list of children.
    void setContext(const char* name);
    // An error, information or raw node holding a copy of text (null is taken as empty).
    void setError(const char* text);
    void setInfo(const char* text);
    void setRaw(const char* text);
    // A tag holding copies of name and value.
    void setTag(const char* name, const char* value);

    // Appends and takes ownership of entry; false (entry not taken) when this is no context.
    bool addChild(LogEntry2* entry);
    // Removes and deletes the last child when it is a context without children.
    void pruneLastEmptyContext();

    bool isContext() const { return m_kind == kContext; }
    char getKind() const { return m_kind; }
    int numChildren() const;
    // The child, null out of range.
    LogEntry2* getChild(int index) const;
    // Name of a context or tag, else null.
    const StringBuffer* getName() const { return m_name; }
    // Text of an error, information or raw node, the value of a tag, else null.
    const StringBuffer* getText() const { return m_text; }

private:
    void setMessage(char kind, const char* text);
    void freeFields();

    ExtPtrArray* m_children = nullptr;
    char m_kind = kInfo;
    StringBuffer* m_name = nullptr;
    StringBuffer* m_text = nullptr;
};

} // namespace varnock
