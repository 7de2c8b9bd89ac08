#include <varnock/mail/ClsMessageSet.h>

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/NoThrow.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <memory>

namespace varnock {

ClsMessageSet::ClsMessageSet() = default;

ClsMessageSet::~ClsMessageSet() = default;

bool ClsMessageSet::ContainsId(int id) const
{
    return runNoThrow(false, [&] { return m_members.count(id) != 0; });
}

void ClsMessageSet::InsertId(int id)
{
    runNoThrowVoid([&] {
        if (m_members.count(id) != 0) return;
        if (m_ids.append(id) < 0) return;
        try {
            m_members.insert(id);
        } catch (...) {
            m_ids.pop();
            throw;
        }
    });
}

void ClsMessageSet::RemoveId(int id)
{
    runNoThrowVoid([&] {
        if (m_members.erase(id) == 0) return;
        m_ids.removeAllOf(id);
    });
}

void ClsMessageSet::ToStringX(XString& out) const
{
    runNoThrowVoid(
        [&] {
            StringBuffer text;
            for (int i = 0; i < m_ids.getSize(); ++i) {
                if (i > 0) text.appendChar(',');
                text.appendInt(m_ids.elementAt(i));
            }
            out.setFromUtf8(text.getString());
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

bool ClsMessageSet::setIds(const ExtIntArray& ids, bool hasUids)
{
    return runNoThrow(
        false,
        [&] {
            m_hasUids = hasUids;
            if (!m_ids.copyFrom(ids)) {
                m_ids.clear();
                m_members.clear();
                return false;
            }
            rebuildMembers();
            return true;
        },
        [&](EscapeKind, const char*) {
            m_ids.clear();
            m_members.clear();
        });
}

void ClsMessageSet::rebuildMembers()
{
    m_members.clear();
    m_members.reserve(static_cast<size_t>(m_ids.getSize()));
    for (int i = 0; i < m_ids.getSize(); ++i)
        m_members.insert(m_ids.elementAt(i));
}

bool ClsMessageSet::getFetchSets(int maxPerSet, ExtPtrArray& out) const
{
    return runNoThrow(false, [&] {
        if (maxPerSet < 1) maxPerSet = 1;
        std::unique_ptr<StringBuffer> current;
        int inCurrent = 0;
        for (int i = 0; i < m_ids.getSize(); ++i) {
            if (!current) current = std::make_unique<StringBuffer>();
            if (inCurrent > 0 && !current->appendChar(',')) return false;
            if (!current->appendInt(m_ids.elementAt(i))) return false;
            if (++inCurrent == maxPerSet) {
                if (!out.appendObject(current.get())) return false;
                current.release();
                inCurrent = 0;
            }
        }
        if (current && current->getSize() > 0) {
            if (!out.appendObject(current.get())) return false;
            current.release();
        }
        return true;
    });
}

} // namespace varnock
