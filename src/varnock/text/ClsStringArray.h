#pragma once
// The public string array: an ordered list of strings with optional duplicate suppression,
// trimming and line-end normalisation, sorting, a compact serialized form (Base64 pieces between
// commas) and plain-text file load and save. Engines that produce lists of strings fill it as a
// StringConsumer. It keeps no log: its operations report only true or false.
//
// Strings cross the public boundary as UTF-8.
//
// Normalising an element: with Trim, white space (space, tab, CR, LF) goes from both ends; then
// with Crlf every line end becomes CR LF, without it every CR LF becomes LF. Append and the
// engine-side adds normalise what they add; Prepend and InsertAt store the text as given, and
// GetString (and changing Trim or Crlf) normalise stored elements in place.
//
// Beside the elements, a map holds for each distinct text how many elements carry it, which
// serves Contains and Unique. Invariant: the map always describes the elements as they are now;
// whenever normalisation changes an element in place, its count moves from the old text to the
// new one, so Contains, Unique and Remove never act on a text no element holds any more.
// The map is kept only once something reads it: until the first Contains or Unique check, adds
// and removals leave it alone (hashing every text costs as much as copying it), and the first
// read builds it from the elements; from then on every change keeps it up to date.

#include <varnock/foundation/HashMap.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>

#include <memory>
#include <varnock/foundation/StringConsumer.h>

namespace varnock {

class HashMap;
class StringBuffer;
class XString;

class ClsStringArray : public StringConsumer {
public:
    // Empty; Unique and Trim off, Crlf on.
    ClsStringArray();
    ~ClsStringArray() override;
    ClsStringArray(const ClsStringArray&) = delete;
    ClsStringArray& operator=(const ClsStringArray&) = delete;

    // ---- Properties
    int get_Count() const { return m_strings.getSize(); }
    // Setting only stores the flag: elements already present are not deduplicated.
    bool get_Unique() const { return m_unique; }
    void put_Unique(bool on) { m_unique = on; }
    // Setting a different value re-normalises every element; the same value does nothing.
    bool get_Trim() const { return m_trim; }
    void put_Trim(bool on);
    bool get_Crlf() const { return m_crlf; }
    void put_Crlf(bool on);

    // ---- Adding
    // Adds a normalised copy; false when null, or when Unique is on and the text is present.
    bool Append(const char* text);
    // Inserts a copy, as given, at index 0 / at index clamped to 0..Count; false when null, or
    // when Unique is on and the text is present.
    bool Prepend(const char* text);
    bool InsertAt(int index, const char* text);
    // Splits the text at every comma and appends each Base64-decoded piece with Append (an empty
    // piece adds an empty string, an empty text adds nothing); true.
    bool AppendSerialized(const char* encoded);
    // Appends the lines of a text file (CR dropped, split at LF, trimmed when Trim is on, empty
    // lines dropped) as Append does; false when the file cannot be read. A file with a UTF-16
    // byte-order mark is read as UTF-16; a leading byte-order mark is not part of the first line.
    bool LoadFromFile(const char* utf8Path);

    // ---- Reading
    // Normalises element index in place and replaces out with it; false with out empty when the
    // index is out of range.
    bool GetString(int index, StringBuffer& out);
    // GetString of the last element; false on an empty array.
    bool LastString(StringBuffer& out);
    // Index of the first element from firstIndex on that equals the text exactly; -1 when none
    // or the text is null.
    int Find(const char* text, int firstIndex) const;
    int FindStrX(XString& text, int firstIndex) const;
    // Whether an element carries the text exactly (case-sensitive).
    bool Contains(const char* text) const;
    // Replaces out with every element, as its Base64 with the white space at both ends removed,
    // separated by commas; an empty element writes nothing between its commas.
    void Serialize(StringBuffer& out) const;
    // Writes every element as stored, each followed by CR LF; false when the file cannot be
    // created or written.
    bool SaveToFile(const char* utf8Path) const;

    // ---- Removing and ordering
    // GetString of the last element, then RemoveAt of it; false on an empty array.
    bool Pop(StringBuffer& out);
    // Removes and deletes the element; false when out of range.
    bool RemoveAt(int index);
    // Removes every element equal to the text (exact, case-sensitive).
    void Remove(const char* text);
    // Deletes every element; true.
    bool Clear();
    // Sorts by unsigned byte order of the text; equal texts keep no particular order.
    void Sort(bool ascending);

    // ---- Native forms for other engines
    // As Append.
    bool appendString(const char* text);
    void consumeString(const char* text) override;
    // Adds the buffer as Append adds a copy and takes ownership of it (deleting it when Unique
    // rejects it); false for null or a rejected buffer.
    bool addStringBuffer(StringBuffer* sb);
    // The stored text as it stands (not normalised); null when out of range.
    const char* getStringPtr(int index) const;
    // The stored element itself; null when out of range.
    StringBuffer* getStringBuffer(int index) const;

private:
    void normalise(StringBuffer& sb) const;
    // Normalises a stored element and moves its count when its text changed.
    void normaliseStored(StringBuffer& sb);
    void countUp(const char* text);
    void countDown(const char* text);
    // The map, built from the elements first when it is not kept yet (may throw bad_alloc).
    HashMap& counts() const;
    // Whether the text is present, by the map.
    bool counted(const char* text) const { return counts().containsKey(text); }
    // Inserts a copy of the text as given, honouring Unique.
    bool insertCopy(int index, const char* text);

    bool m_unique = false;
    bool m_trim = false;
    bool m_crlf = true;
    OwnedPtrArray<StringBuffer> m_strings;
    mutable std::unique_ptr<HashMap> m_counts; // text -> VarnockInt count, when kept
    mutable bool m_countsKept = false;
};

} // namespace varnock
