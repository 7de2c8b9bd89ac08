#pragma once
// ClsMailbox: one mailbox of a LIST result: its name in UTF-8 and the three attributes the LIST
// flags give (has inferiors, selectable, marked). All three are false at construction; the LIST
// parser starts each entry with has-inferiors and selectable true.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

namespace varnock {

class XString;

class ClsMailbox : public VarnockObject {
public:
    ClsMailbox() = default;
    ~ClsMailbox() override;

    // The name in UTF-8.
    void getNameX(XString& out) const;
    const StringBuffer& getName() const { return m_name; }
    void setName(const char* utf8) { m_name.setString(utf8 ? utf8 : ""); }

    bool hasInferiors() const { return m_hasInferiors; }
    bool isSelectable() const { return m_selectable; }
    bool isMarked() const { return m_marked; }
    void setHasInferiors(bool v) { m_hasInferiors = v; }
    void setSelectable(bool v) { m_selectable = v; }
    void setMarked(bool v) { m_marked = v; }

private:
    StringBuffer m_name;
    bool m_hasInferiors = false;
    bool m_selectable = false;
    bool m_marked = false;
};

} // namespace varnock
