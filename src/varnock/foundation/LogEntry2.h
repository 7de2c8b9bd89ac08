#pragma once
// One node of the call-log tree: a context (a method that was entered, holding the nodes logged
// while it was open), an error, an information line, a raw XML line or a name/value tag.

#include <varnock/foundation/VarnockObject.h>

#include <memory>

namespace varnock {

class StringBuffer;
template <class T> class OwnedPtrArray;

class LogEntry2 : public VarnockObject {
public:
    static constexpr char kContext = 'C';
    static constexpr char kError = 'E';
    static constexpr char kInfo = 'I';
    static constexpr char kRaw = 'X';
    static constexpr char kTag = 'T';

    // An information node with no name, no text and no children.
    LogEntry2();
    // Deletes the name, the text and the whole subtree, without recursion and without
    // allocating, so a very deep tree cannot exhaust the stack.
    ~LogEntry2() override;
    LogEntry2(const LogEntry2&) = delete;
    LogEntry2& operator=(const LogEntry2&) = delete;

    // Each setter either completes or, when memory runs out, throws and leaves the node as it
    // was.
    // A context named name (null is taken as empty) with a fresh, empty list of children.
    void setContext(const char* name);
    // An error, information or raw node holding a copy of text (null is taken as empty).
    void setError(const char* text);
    void setInfo(const char* text);
    void setRaw(const char* text);
    // A tag holding copies of name and value.
    void setTag(const char* name, const char* value);

    // Appends entry, which the node owns from then on. False when this is no context or the list
    // cannot grow; entry is then deleted, so the caller never deletes what it handed in.
    bool addChild(LogEntry2* entry);
    // Deletes every child (and its subtree); a context stays a context with an empty list.
    void deleteChildren() noexcept;
    // Removes and deletes the last child when it is a context without children.
    void pruneLastEmptyContext();

    bool isContext() const { return m_kind == kContext; }
    char getKind() const { return m_kind; }
    int numChildren() const;
    // The child (still owned by this node), null out of range.
    LogEntry2* getChild(int index) const;
    // Name of a context or tag, else null.
    const StringBuffer* getName() const { return m_name.get(); }
    // Text of an error, information or raw node, the value of a tag, else null.
    const StringBuffer* getText() const { return m_text.get(); }

private:
    void setMessage(char kind, const char* text);
    // Moves the children onto the front of chain (linked through m_nextToDelete); no children
    // afterwards.
    void takeChildrenOnto(std::unique_ptr<LogEntry2>& chain) noexcept;

    // Present only for contexts.
    std::unique_ptr<OwnedPtrArray<LogEntry2>> m_children;
    char m_kind = kInfo;
    std::unique_ptr<StringBuffer> m_name;
    std::unique_ptr<StringBuffer> m_text;
    // Used only while a tree is deleted: the next node waiting to go.
    std::unique_ptr<LogEntry2> m_nextToDelete;
};

} // namespace varnock
