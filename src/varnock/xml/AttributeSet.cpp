/*
 * Keeps an ordered list of names and values as records of offsets into one text block, which the
 * set either borrows or owns; a nonzero capacity marks a block as owned. Additions run through
 * addAttributeN, which has makeOwned turn borrowed storage into owned blocks or grow the owned
 * ones before it writes. Removals by name run through removeAt, which closes the gap in the
 * records and, in owned text, in the bytes too. Lookups share the linear search in find, so the
 * first of several equal names wins. Writing as XML goes through writeAsXml, which takes a quick
 * path for a few well-formed, distinct names and otherwise repairs names and drops repeats.
 */
#include <varnock/xml/AttributeSet.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/xml/XmlEscape.h>
#include <varnock/xml/XmlName.h>
#include <varnock/xml/XmlWriter.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnock {

namespace {

// Read by addAttributeN at the moment of each addition. Records taken over by adoptBorrowed do not
// pass through there, so the switch has no effect on them.
thread_local bool t_replaceDuplicates = false;

// Upper bound for a text block. It lies below the largest int, so a length within it can be cast
// to int for appendN without turning negative.
constexpr u32 kMaxText = 0x7FFFFFF0u;

// Null gives 0, which is how a null value comes to count as "" and a null name as empty.
u32 lengthOf(const char* text)
{
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    if (n > kMaxText) throw std::bad_alloc();
    return static_cast<u32>(n);
}

// The four white space characters of XML; other control characters and non-ASCII spaces stay part
// of a name when it is trimmed.
bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// A set in arena memory that still borrows has nothing to release; one that has been edited may
// hold heap blocks, which go here.
AttributeSet::~AttributeSet()
{
    freeOwned();
}

// Leaves the set empty and in the same state as a new one. Records and text are judged separately,
// each by its own capacity.
void AttributeSet::freeOwned()
{
    // With capacity 0 the pointer is null or points into the arena, and must not reach free.
    if (m_recordCapacity != 0) std::free(m_records);
    if (m_textCapacity != 0) std::free(m_text);
    m_records = nullptr;
    m_text = nullptr;
    m_count = 0;
    m_recordCapacity = 0;
    m_textLength = 0;
    m_textCapacity = 0;
}

void AttributeSet::setReplaceDuplicates(bool flag)
{
    t_replaceDuplicates = flag;
}

bool AttributeSet::getReplaceDuplicates()
{
    return t_replaceDuplicates;
}

// Copies borrowed records and text into blocks of the set's own, packing the names and values
// and leaving room for extraRecords more records and extraText more bytes.
void AttributeSet::makeOwned(u32 extraRecords, u32 extraText)
{
    // A null block counts as owned, so an empty set takes the growth branch below, where realloc
    // of a null pointer acts as malloc.
    const bool recordsOwned = m_recordCapacity != 0 || m_records == nullptr;
    const bool textOwned = m_textCapacity != 0 || m_text == nullptr;
    if (recordsOwned && textOwned) {
        if (m_count + extraRecords > m_recordCapacity) {
            // Doubles from a minimum of 4, so a run of single additions copies the records a few
            // times rather than once each: 4, 8, 16 and so on.
            u32 capacity = m_recordCapacity < 4 ? 4 : m_recordCapacity * 2;
            if (capacity < m_count + extraRecords) capacity = m_count + extraRecords;
            // The result goes into a local first: when realloc fails, the old block is still valid
            // and still held by m_records.
            Record* records =
                static_cast<Record*>(std::realloc(m_records, capacity * sizeof(Record)));
            if (records == nullptr) throw std::bad_alloc();
            m_records = records;
            m_recordCapacity = capacity;
        }
        // Compared by subtraction because m_textLength + extraText could wrap in 32 bits; the
        // length never exceeds kMaxText, so the difference cannot go below zero.
        if (extraText > kMaxText - m_textLength) throw std::bad_alloc();
        if (m_textLength + extraText > m_textCapacity) {
            // Text grows by half from a minimum of 64: 64, 96, 144. A larger demand is met exactly
            // by the next line.
            u32 capacity = m_textCapacity < 64 ? 64 : m_textCapacity + m_textCapacity / 2;
            if (capacity < m_textLength + extraText) capacity = m_textLength + extraText;
            char* text = static_cast<char*>(std::realloc(m_text, capacity));
            if (text == nullptr) throw std::bad_alloc();
            m_text = text;
            m_textCapacity = capacity;
        }
        return;
    }
    // Borrowed: pack the current attributes into new blocks.
    u64 needed = extraText;
    // Summed in 64 bits, since borrowed records may add up to more than a u32 holds. The 2 stands
    // for the NUL after the name and the NUL after the value.
    for (u32 i = 0; i < m_count; ++i)
        needed += static_cast<u64>(m_records[i].nameLength) + m_records[i].valueLength + 2;
    if (needed > kMaxText) throw std::bad_alloc();
    const u32 recordCapacity = m_count + extraRecords < 4 ? 4 : m_count + extraRecords;
    const u32 textCapacity = needed < 64 ? 64 : static_cast<u32>(needed);
    // Both blocks are obtained before a member changes, so on failure the set still reads its
    // borrowed data. Freeing the one that is null does nothing.
    Record* records = static_cast<Record*>(std::malloc(recordCapacity * sizeof(Record)));
    char* text = static_cast<char*>(std::malloc(textCapacity));
    if (records == nullptr || text == nullptr) {
        std::free(records);
        std::free(text);
        throw std::bad_alloc();
    }
    // Packs in record order. With id="7" first, the name lies at 0, its NUL at 2, the value at 3,
    // its NUL at 4, and the next name starts at 5. removeAt relies on this layout.
    u32 at = 0;
    for (u32 i = 0; i < m_count; ++i) {
        const Record& r = m_records[i];
        Record& copy = records[i];
        copy.nameOffset = at;
        copy.nameLength = r.nameLength;
        std::memcpy(text + at, m_text + r.nameOffset, r.nameLength);
        at += r.nameLength;
        text[at++] = 0;
        copy.valueOffset = at;
        copy.valueLength = r.valueLength;
        std::memcpy(text + at, m_text + r.valueOffset, r.valueLength);
        at += r.valueLength;
        text[at++] = 0;
    }
    // The borrowed blocks are let go of without a free, as they belong to the arena. From here on
    // the nonzero capacities mark the set as owner.
    m_records = records;
    m_recordCapacity = recordCapacity;
    m_text = text;
    m_textCapacity = textCapacity;
    m_textLength = at;
}

// Returns the first index at or after from, or -1. Lengths are compared first, so memcmp runs on
// equal lengths and a name needs no NUL. A from equal to m_count is allowed and gives -1.
int AttributeSet::find(const char* name, u32 nameLength, u32 from) const
{
    for (u32 i = from; i < m_count; ++i) {
        const Record& r = m_records[i];
        if (r.nameLength == nameLength && std::memcmp(m_text + r.nameOffset, name, nameLength) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void AttributeSet::addAttribute(const char* name, const char* value)
{
    const u32 nameLength = lengthOf(name);
    if (nameLength == 0) return;
    addAttributeN(name, nameLength, value, lengthOf(value));
}

// Order matters here: save arguments that point into the set, remove duplicates, make room, then
// write. Each step may move the memory the next one uses.
void AttributeSet::addAttributeN(const char* name, u32 nameLength, const char* value,
                                 u32 valueLength)
{
    if (name == nullptr || nameLength == 0) return;
    if (value == nullptr) valueLength = 0;
    // The sum is taken in 64 bits. Once it has passed, the 32-bit sum handed to makeOwned below
    // cannot wrap.
    if (static_cast<u64>(nameLength) + valueLength + 2 > kMaxText) throw std::bad_alloc();
    // The arguments may point into this set's own text block, which the removals and the growth
    // below may move (borrowed text never moves): copy them out first.
    std::string nameCopy;
    std::string valueCopy;
    if (m_textCapacity != 0) {
        // Tests against the capacity and not the used length, so a pointer anywhere in the block
        // counts as inside.
        const auto inText = [this](const char* p) {
            return p != nullptr && p >= m_text && p < m_text + m_textCapacity;
        };
        if (inText(name)) {
            nameCopy.assign(name, nameLength);
            name = nameCopy.data();
        }
        if (inText(value)) {
            valueCopy.assign(value, valueLength);
            value = valueCopy.data();
        }
    }
    // The search resumes at i and not at i + 1, because removeAt moves the following record into
    // slot i. With a, a, b, removing index 0 brings the second a to index 0, where it is found
    // next.
    if (t_replaceDuplicates) {
        for (int i = find(name, nameLength, 0); i >= 0; i = find(name, nameLength, i))
            removeAt(static_cast<u32>(i));
    }
    // The 2 extra bytes are for the NULs. This must come before the reference to the new record is
    // taken, as growing may move the record block.
    makeOwned(1, nameLength + valueLength + 2);
    Record& r = m_records[m_count];
    r.nameOffset = m_textLength;
    r.nameLength = nameLength;
    std::memcpy(m_text + m_textLength, name, nameLength);
    m_textLength += nameLength;
    m_text[m_textLength++] = 0;
    r.valueOffset = m_textLength;
    r.valueLength = valueLength;
    // A null value arrives here with length 0, and memcpy must not be given a null pointer even
    // for no bytes.
    if (valueLength != 0) std::memcpy(m_text + m_textLength, value, valueLength);
    m_textLength += valueLength;
    m_text[m_textLength++] = 0;
    // The record becomes visible to find and the readers once it is completely filled in.
    ++m_count;
}

// The index must be below m_count, otherwise the unsigned count of records to move wraps. Pointers
// and offsets taken earlier from an owned set are stale afterwards.
void AttributeSet::removeAt(u32 index)
{
    // Taken as a copy, because the memmove overwrites this slot and the offsets are still needed
    // below.
    const Record removed = m_records[index];
    std::memmove(m_records + index, m_records + index + 1, (m_count - index - 1) * sizeof(Record));
    --m_count;
    // Borrowed text belongs to the arena and its offsets need not be packed, so the removed bytes
    // just stay there unused.
    if (m_textCapacity == 0) return;
    // Owned text is packed: close the gap the name and value leave (both are followed by a NUL).
    const u32 start = removed.nameOffset;
    // For a="1" b="2", removing a gives start 0 and end 2 + 1 + 1 = 4. The gap is 4, so b's name
    // moves from 4 to 0 and its value from 6 to 2.
    const u32 end = removed.valueOffset + removed.valueLength + 1;
    const u32 gap = end - start;
    std::memmove(m_text + start, m_text + end, m_textLength - end);
    m_textLength -= gap;
    for (u32 i = 0; i < m_count; ++i) {
        // Names in front of the gap keep their offsets. A name and its value lie side by side, so
        // both shift by the same amount.
        if (m_records[i].nameOffset > start) {
            m_records[i].nameOffset -= gap;
            m_records[i].valueOffset -= gap;
        }
    }
}

void AttributeSet::removeAttribute(const char* name)
{
    const u32 nameLength = lengthOf(name);
    if (nameLength == 0) return;
    // Continues at the same index after a removal, since the next record has slid into it;
    // repeated names are thus all removed.
    for (int i = find(name, nameLength, 0); i >= 0; i = find(name, nameLength, i))
        removeAt(static_cast<u32>(i));
}

void AttributeSet::clear()
{
    freeOwned();
}

const char* AttributeSet::nameAt(u32 index, u32* length) const
{
    *length = m_records[index].nameLength;
    return m_text + m_records[index].nameOffset;
}

const char* AttributeSet::valueAt(u32 index, u32* length) const
{
    *length = m_records[index].valueLength;
    return m_text + m_records[index].valueOffset;
}

// When the name is absent, *valueLength is left as it was, so test the returned pointer before
// using the length.
const char* AttributeSet::findValue(const char* name, u32 nameLength, u32* valueLength) const
{
    const int i = find(name, nameLength, 0);
    if (i < 0) return nullptr;
    return valueAt(static_cast<u32>(i), valueLength);
}

bool AttributeSet::getAttribute(int index, StringBuffer& nameOut, StringBuffer& valueOut) const
{
    nameOut.clear();
    valueOut.clear();
    if (index < 0 || static_cast<u32>(index) >= m_count) return false;
    const Record& r = m_records[index];
    nameOut.appendN(m_text + r.nameOffset, static_cast<int>(r.nameLength));
    valueOut.appendN(m_text + r.valueOffset, static_cast<int>(r.valueLength));
    return true;
}

void AttributeSet::getAttributeName(int index, StringBuffer& out) const
{
    out.clear();
    if (index < 0 || static_cast<u32>(index) >= m_count) return;
    const Record& r = m_records[index];
    out.appendN(m_text + r.nameOffset, static_cast<int>(r.nameLength));
}

bool AttributeSet::getAttributeValue(int index, StringBuffer& out) const
{
    out.clear();
    if (index < 0 || static_cast<u32>(index) >= m_count) return false;
    const Record& r = m_records[index];
    out.appendN(m_text + r.valueOffset, static_cast<int>(r.valueLength));
    return true;
}

// A present attribute with an empty value gives true and an empty out; the return value is what
// tells it from a missing one.
bool AttributeSet::getAttributeValueByName(const char* name, StringBuffer& out) const
{
    out.clear();
    const u32 nameLength = lengthOf(name);
    if (nameLength == 0) return false;
    u32 valueLength = 0;
    const char* value = findValue(name, nameLength, &valueLength);
    if (value == nullptr) return false;
    out.appendN(value, static_cast<int>(valueLength));
    return true;
}

bool AttributeSet::hasAttribute(const char* name) const
{
    const u32 nameLength = lengthOf(name);
    return nameLength != 0 && find(name, nameLength, 0) >= 0;
}

// Looks at all attributes of the name and not just the first, so with x="1" x="2" both values are
// reported as present. A null value matches an empty one.
bool AttributeSet::hasAttributeWithValue(const char* name, const char* value) const
{
    const u32 nameLength = lengthOf(name);
    if (nameLength == 0) return false;
    const u32 valueLength = lengthOf(value);
    for (int i = find(name, nameLength, 0); i >= 0; i = find(name, nameLength, i + 1)) {
        const Record& r = m_records[i];
        if (r.valueLength == valueLength &&
            std::memcmp(m_text + r.valueOffset, value == nullptr ? "" : value, valueLength) == 0)
            return true;
    }
    return false;
}

// Like hasAttributeWithValue, goes on to later attributes of the same name when an earlier value
// does not match. A null pattern matches nothing.
bool AttributeSet::attributeValueMatches(const char* name, const char* pattern) const
{
    const u32 nameLength = lengthOf(name);
    if (nameLength == 0 || pattern == nullptr) return false;
    for (int i = find(name, nameLength, 0); i >= 0; i = find(name, nameLength, i + 1)) {
        // Values are NUL-terminated in both layouts.
        if (wildcardMatch(m_text + m_records[i].valueOffset, pattern, true)) return true;
    }
    return false;
}

namespace {

// Limits the pairwise comparison of names below to at most 16 * 15 / 2 = 120 pairs.
constexpr u32 kFewAttributes = 16;

} // namespace

// Whether every name is a Name and none repeats (asked only of a few): the common case, in
// which the names are written as they stand.
bool AttributeSet::namesWritableAsTheyStand() const
{
    // False here does not mean a bad name: it sends a larger set to the general path of
    // writeAsXml, which finds repeats with a hash set.
    if (m_count > kFewAttributes) return false;
    for (u32 i = 0; i < m_count; ++i) {
        const Record& r = m_records[i];
        if (!xmlname::isName(m_text + r.nameOffset, r.nameLength)) return false;
        for (u32 k = 0; k < i; ++k)
            if (m_records[k].nameLength == r.nameLength &&
                std::memcmp(m_text + m_records[k].nameOffset, m_text + r.nameOffset,
                            r.nameLength) == 0)
                return false;
    }
    return true;
}

void AttributeSet::writeAsXml(XmlWriter& out, CharacterFilter* filter) const
{
    if (m_count == 0) return;
    if (namesWritableAsTheyStand()) {
        for (u32 i = 0; i < m_count; ++i)
            writeOne(out, m_text + m_records[i].nameOffset, m_records[i].nameLength, i, filter);
        return;
    }
    // A name XML cannot carry (one the lenient parser took) is written repaired; XML allows a
    // name once in an element, so of attributes held under one name (as written) the first, the
    // one a lookup by the name finds, is written.
    std::vector<std::string> repaired;
    // Without the reservation a push_back could move the strings, and a short string keeps its
    // characters inside the string object, so views in names and seen would dangle.
    repaired.reserve(m_count); // the views below stay valid
    std::vector<std::string_view> names(m_count);
    std::unordered_set<std::string_view> seen;
    for (u32 i = 0; i < m_count; ++i) {
        const Record& r = m_records[i];
        names[i] = std::string_view(m_text + r.nameOffset, r.nameLength);
        // The repair comes before the check for repeats, so two different names that repair to the
        // same text count as one, and the later one is left out.
        if (!xmlname::isName(names[i].data(), r.nameLength)) {
            repaired.push_back(xmlname::repairedName(names[i].data(), r.nameLength));
            names[i] = repaired.back();
        }
        // insert reports whether the name is new. The index i is passed along so that the value
        // comes from the attribute's own record even when its name was repaired.
        if (seen.insert(names[i]).second)
            writeOne(out, names[i].data(), static_cast<u32>(names[i].size()), i, filter);
    }
}

// For id="7" this writes a space and then id="7". The leading space separates the attribute from
// the tag or the attribute before it.
void AttributeSet::writeOne(XmlWriter& out, const char* name, u32 nameLength, u32 i,
                            CharacterFilter* filter) const
{
    const Record& r = m_records[i];
    out.put(' ');
    out.put(name, nameLength);
    out.literal("=\"");
    xmlescape::writeAttributeValue(out, m_text + r.valueOffset, r.valueLength, filter);
    out.put('"');
}

// The text is gathered in a writer of its own and handed to out in one step at the end, whose
// result is returned.
bool AttributeSet::appendAsXml(StringBuffer& out) const
{
    XmlWriter writer(256);
    writeAsXml(writer, nullptr);
    return writer.flushTo(out);
}

bool AttributeSet::appendEscaped(StringBuffer& out, const char* text, int n)
{
    // Having nothing to append counts as success, so a null text or a count of zero or less gives
    // true with out unchanged.
    if (text == nullptr || n <= 0) return true;
    XmlWriter writer(static_cast<size_t>(n) + 16);
    xmlescape::writeAttributeValue(writer, text, static_cast<u32>(n));
    return writer.flushTo(out);
}

void AttributeSet::copyTrimmedFrom(const AttributeSet& other)
{
    if (&other == this) {
        // Trimming in place: a copy of the records keeps the walk stable.
        AttributeSet copy;
        // The local copy is already trimmed, so the second call finds no white space to remove and
        // just fills this set again after the clear.
        copy.copyTrimmedFrom(*this);
        clear();
        copyTrimmedFrom(copy);
        return;
    }
    clear();
    for (u32 i = 0; i < other.m_count; ++i) {
        u32 nameLength = 0;
        u32 valueLength = 0;
        const char* name = other.nameAt(i, &nameLength);
        const char* value = other.valueAt(i, &valueLength);
        // Only the pointer and length move; the other set's text is not changed. Values are passed
        // on with their white space.
        while (nameLength != 0 && isWhite(*name)) {
            ++name;
            --nameLength;
        }
        while (nameLength != 0 && isWhite(name[nameLength - 1]))
            --nameLength;
        // Goes through addAttributeN, so the thread's duplicate switch applies to the trimmed
        // names: with it on, " a" followed by "a" ends as one attribute carrying the later value.
        if (nameLength != 0) addAttributeN(name, nameLength, value, valueLength);
    }
}

} // namespace varnock
