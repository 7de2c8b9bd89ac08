#pragma once
// AttributeSet: the ordered attribute list of one tree node.
//
// Layout. One record per attribute gives the offsets and lengths of its name and value in one
// text block. A set made by the parser borrows both from its arena (TreeArena.h): the records
// sit in an arena chunk and the offsets point into the parsed text, so parsing allocates nothing
// per attribute. The first edit that adds text copies the set into blocks of its own (names and
// values packed one after the other, each followed by a NUL).
//
// Invariants: every value is followed by a NUL in its block (so a value can be read as a C string
// even in a borrowed set); names need not be, and are always read with their length. Names are
// compared byte for byte, case-sensitively; a null value counts as "".
//
// Duplicates: adding a name that is present gives a second attribute of that name, unless the
// calling thread has switched on setReplaceDuplicates, in which case earlier attributes of that
// name are removed first. The switch is per thread, so a converter that turns it on around its
// own parse does not change what other threads build meanwhile.

#include <varnock/platform/Types.h>
#include <varnock/xml/TreeArena.h>

namespace varnock {

class CharacterFilter;
class StringBuffer;
class XmlWriter;

// No class derives from it and it is never deleted through a base, so it carries no virtual
// table: a parsed element with attributes pays for its records and four words of set.
class AttributeSet final : public ArenaAllocated {
public:
    // One attribute: name and value as offsets into the text block.
    struct Record {
        u32 nameOffset;
        u32 nameLength;
        u32 valueOffset;
        u32 valueLength;
    };

    // An empty set.
    AttributeSet() = default;
    ~AttributeSet();
    AttributeSet(const AttributeSet&) = delete;
    AttributeSet& operator=(const AttributeSet&) = delete;

    // For the parser: the set borrows count records (in arena memory) whose offsets point into
    // text (the arena's text block). The set must be empty.
    void adoptBorrowed(Record* records, u32 count, char* text)
    {
        if (m_recordCapacity != 0 || m_textCapacity != 0) freeOwned();
        m_records = records;
        m_count = count;
        m_text = text;
    }

    // Adds the attribute at the end; a null or empty name adds nothing. With the thread's replace
    // switch on, every attribute of that name is removed first.
    void addAttribute(const char* name, const char* value);
    // The same with lengths (the name must not be empty).
    void addAttributeN(const char* name, u32 nameLength, const char* value, u32 valueLength);
    // Removes every attribute of that name; null or empty: nothing.
    void removeAttribute(const char* name);
    // Empties the set.
    void clear();

    int getNumAttributes() const { return static_cast<int>(m_count); }
    // Both outputs cleared, then filled; false when the index is out of range.
    bool getAttribute(int index, StringBuffer& nameOut, StringBuffer& valueOut) const;
    // out cleared, then the name; nothing when out of range.
    void getAttributeName(int index, StringBuffer& out) const;
    // out cleared, then the value; false when out of range.
    bool getAttributeValue(int index, StringBuffer& out) const;
    // out cleared; the value of the first attribute of that name and true; false when absent or
    // the name is null or empty.
    bool getAttributeValueByName(const char* name, StringBuffer& out) const;
    bool hasAttribute(const char* name) const;
    // An attribute of that name has exactly that value.
    bool hasAttributeWithValue(const char* name, const char* value) const;
    // An attribute of that name has a value that matches the pattern ('*' for any run of bytes,
    // case-sensitive).
    bool attributeValueMatches(const char* name, const char* pattern) const;

    // Direct reading for the engines: name (not NUL-terminated) and value (NUL-terminated) of
    // attribute index, which must be in range.
    const char* nameAt(u32 index, u32* length) const;
    const char* valueAt(u32 index, u32* length) const;
    // The value of the first attribute of that name, null when absent.
    const char* findValue(const char* name, u32 nameLength, u32* valueLength) const;

    // Appends, for each attribute: a space, the name, '=', the value in double quotes escaped
    // by appendEscaped. False when out cannot grow.
    bool appendAsXml(StringBuffer& out) const;
    // The same into the serializer's writer, through the filter (see XmlEscape.h; may be null).
    // What XML cannot carry is not written so: a name that is not an XML Name (one the lenient
    // parser took) is repaired (see xmlname::repairedName), and of attributes under one name
    // only the first (the one a lookup finds) is written, since XML allows a name once.
    void writeAsXml(XmlWriter& out, CharacterFilter* filter) const;
    // Appends at most n bytes of text (stopping at a NUL) with '"', '<', '>', '\'' and '&' as
    // entity references, except that an '&' that begins a complete character reference to a
    // character XML allows is kept, so references stored in values survive.
    static bool appendEscaped(StringBuffer& out, const char* text, int n);

    // The calling thread's duplicate switch (off at start).
    static void setReplaceDuplicates(bool flag);
    static bool getReplaceDuplicates();

    // Copies the other set's attributes, in order, each with its name trimmed of white space;
    // names that trim to nothing are left out. The set is cleared first.
    void copyTrimmedFrom(const AttributeSet& other);

private:
    int find(const char* name, u32 nameLength, u32 from) const;
    bool namesWritableAsTheyStand() const;
    // Writes attribute i under the name given (its own, or its repaired form).
    void writeOne(XmlWriter& out, const char* name, u32 nameLength, u32 i,
                  CharacterFilter* filter) const;
    void makeOwned(u32 extraRecords, u32 extraText);
    void removeAt(u32 index);
    void freeOwned();

    Record* m_records = nullptr;
    char* m_text = nullptr;
    u32 m_count = 0;
    // Capacity of the owned record block; 0 while the records are borrowed (or absent).
    u32 m_recordCapacity = 0;
    u32 m_textLength = 0;
    // Size of the owned text block; 0 while the text is borrowed (or absent).
    u32 m_textCapacity = 0;
};

} // namespace varnock
