#pragma once
// ClsMessageSet: an ordered set of IMAP message ids, either sequence numbers or UIDs (HasUids,
// true at construction). Ids keep their insertion order; InsertId never adds one that is already
// present. A hash set beside the array answers membership, so filling a set of n ids costs n small
// steps rather than n scans of the array.
//
// It keeps no log; every public member runs without letting an exception out (an id that cannot
// be stored for want of memory is simply not added).

#include <varnock/foundation/ExtIntArray.h>

#include <unordered_set>

namespace varnock {

class ExtPtrArray;
class XString;

class ClsMessageSet {
public:
    ClsMessageSet();
    virtual ~ClsMessageSet();
    ClsMessageSet(const ClsMessageSet&) = delete;
    ClsMessageSet& operator=(const ClsMessageSet&) = delete;

    // Number of ids.
    int GetCount() const { return m_ids.getSize(); }
    // The id at index; 0 when the index is outside the set.
    int GetId(int index) const { return m_ids.elementAt(index); }
    // Whether the id is in the set.
    bool ContainsId(int id) const;
    // Appends the id at the end unless it is already present.
    void InsertId(int id);
    // Removes every occurrence of the id, keeping the order of the others.
    void RemoveId(int id);
    bool HasUids() const { return m_hasUids; }
    void put_HasUids(bool v) { m_hasUids = v; }
    // The ids in order, in decimal, separated by single commas ("" for an empty set).
    void ToStringX(XString& out) const;

    // Replaces the ids by a copy of the array and sets HasUids. False when memory ran out (the
    // set is then empty).
    bool setIds(const ExtIntArray& ids, bool hasUids);
    // Appends to out new StringBuffer objects (owned by out) holding the ids as comma lists of at
    // most maxPerSet ids each (below 1 counts as 1), in order; nothing for an empty set. False
    // when memory ran out (the lists already appended stay in out).
    bool getFetchSets(int maxPerSet, ExtPtrArray& out) const;

private:
    void rebuildMembers();

    bool m_hasUids = true;
    ExtIntArray m_ids;
    std::unordered_set<int> m_members;
};

} // namespace varnock
