#pragma once
// StringBuffer: the library's growable, NUL-terminated 8-bit string on the heap.
//
// The bytes carry no encoding of their own; by convention text is in the process's ANSI code page
// unless a caller converted it. The buffer may hold inner NUL bytes when they came in through the
// length-aware appends (appendN, appendSb); searching, comparing and matching treat the text as
// ending at its first NUL, while the in-place edits keep every byte up to the length.
//
// Growth: when new bytes do not fit, the capacity becomes the needed size plus the growth step,
// and the step then follows half the new capacity, at most 500,000. The reported capacity follows
// that rule; the memory block underneath grows at least geometrically so that building a large
// buffer costs linear time overall.
//
// Memory: the constructors, detachString and the replace-all members throw std::bad_alloc when a
// block cannot be had, leaving the buffer as it was (facades catch it at their frame); every
// other member reports a failed growth through its result.
//
// Every copy, set, append and insert accepts an argument that points into the buffer itself.
// A guard byte marks a live object; operations that edit or scan the text check it and stop the
// process through corruptObjectTrap when it is gone.

#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class ExtPtrArray;

class StringBuffer : public VarnockObject {
public:
    // Empty text in a 200-byte block, growth step 200.
    StringBuffer();
    // A copy of a NUL-terminated string in a block of exactly its length + 1; null gives an empty
    // text in a 4-byte block. Growth step 200.
    StringBuffer(const char* text);
    // A copy of the other's bytes (its full length), growth step 200.
    StringBuffer(const StringBuffer& other);
    // n bytes copied (NULs allowed) into a block of n + 1; step 0 means 200.
    StringBuffer(const char* bytes, unsigned n, unsigned step = 0);
    // Empty text in a block of size bytes, growth step size; 0 means 200 for both.
    explicit StringBuffer(unsigned size);
    // Replaces the text with a copy of the other's bytes.
    StringBuffer& operator=(const StringBuffer& other);
    // Takes over the other's block, text, capacity and growth step without copying; the other is
    // left a valid empty text (capacity 4, growth step 200) in a small block of its own inside
    // the object, so a move never allocates and never fails. A moved object gets a serial number
    // of its own, like a copy.
    StringBuffer(StringBuffer&& other) noexcept;
    StringBuffer& operator=(StringBuffer&& other) noexcept;
    virtual ~StringBuffer();

    // ---- Accessors
    // The text, never null; valid until the next change.
    const char* getString() const { return m_text; }
    // Number of bytes, not counting the terminating NUL.
    u32 getSize() const { return m_length; }
    // Pointer to the byte at index, without a bounds check.
    char* pCharAt(int index) { return m_text + index; }
    const char* pCharAt(int index) const { return m_text + index; }
    // The byte at index, 0 when the index is negative or not below the length.
    char charAt(int index) const;
    // The last byte, 0 for an empty text.
    char lastChar() const;
    // Whether the guard still marks a live object.
    bool isValidObject() const { return m_guard == kGuard; }
    // Capacity by the growth rule (always more than the length), and the current growth step.
    int getCapacity() const { return m_capacity; }
    int getGrowthStep() const { return m_growthStep; }

    // The allocator of text blocks (malloc/free): a block from detachString is freed with freeText
    // (or free). freeText sets the pointer to null.
    static char* allocText(u32 n);
    static void freeText(char*& block);

    // ---- Appending and inserting. Each returns false only when the buffer cannot grow (more than
    // 2^31 - 1 bytes, or out of memory); the text is then unchanged.
    // Appends a NUL-terminated string; null or "" changes nothing.
    bool append(const char* text);
    // Appends n bytes (NULs allowed); null or n <= 0 changes nothing.
    bool appendN(const void* bytes, int n);
    bool appendChar(char c);
    // Appends the byte n times; n <= 0 does nothing.
    bool appendCharN(char c, int n);
    // Appends the other's full length of bytes.
    bool appendSb(const StringBuffer& other);
    // Appends all bytes of the byte buffer (inner NULs included).
    bool appendData(const DataBuffer& data);
    // Appends the value formatted "%d".
    bool appendInt(int value);
    // Two upper-case hex digits per byte, a blank after every second byte and a line feed after
    // every sixteenth; null or n < 1 does nothing.
    bool appendHexDump(const u8* bytes, int n);
    // Inserts a NUL-terminated string before the text; null does nothing.
    bool prepend(const char* text);
    // Replaces the text with a copy of the string (null gives an empty text).
    bool setString(const char* text);
    // Replaces the text with the other's text up to its first NUL.
    bool setStringSb(const StringBuffer& other);
    // Makes room for n more bytes.
    bool reserve(u32 n);
    // When the capacity exceeds length + 4, moves the text into a block of exactly length + 1.
    void shrinkToFit();
    // Empties the text; the block and its capacity stay.
    void clear();
    // Hands the block to the caller (free it with freeText), reports its length through the
    // optional out-parameter, and gives the buffer a fresh empty block of growth-step size.
    char* detachString(u32* outLength = nullptr);

    // ---- Searching and comparing (byte-wise and case-sensitive unless named otherwise; the text
    // ends at its first NUL)
    bool containsChar(char c) const;
    // Whether the substring occurs; null gives false.
    bool contains(const char* needle) const;
    // The same, ignoring ASCII letter case.
    bool containsNoCase(const char* needle) const;
    // Whole-text wildcard match ('*' matches any run of bytes); null pattern gives false.
    bool matches(const char* pattern, bool caseSensitive) const;
    // "" gives true, null false.
    bool beginsWith(const char* prefix) const;
    // "" gives true; null or a string longer than the text gives false.
    bool endsWith(const char* suffix) const;
    // -1, 0 or 1 by unsigned byte order, like strcmp; null compares as "".
    int compare(const char* other) const;
    // Exact or ASCII-case-insensitive equality; null equals an empty buffer.
    bool equals(const char* other) const;
    bool equalsIgnoreCase(const char* other) const;
    // Lengths must match, then the bytes are equal (exactly or ignoring ASCII case).
    bool equalsSb(const StringBuffer& other) const;
    bool equalsIgnoreCaseSb(const StringBuffer& other) const;
    // True when no byte below the length has its top bit set (true when empty).
    bool is7bit() const;
    // Number of bytes equal to c among the first length bytes.
    int countCharOccurrences(char c) const;
    // The text read as a decimal integer ("%d"); 0 when empty or not a number; out-of-range
    // values saturate.
    int intValue() const;
    // Formats "%d" into a per-thread static buffer that the next call overwrites.
    static const char* intToStr(int value);

    // ---- In-place edits
    // Removes spaces and tabs at both ends.
    void trimBlanks();
    // Removes spaces, tabs, CR and LF at both ends.
    void trimWhitespace();
    // CR, LF and tab become spaces, then each run of spaces becomes one space.
    void collapseWhitespace();
    // Letter case of ASCII and of the Latin-1 letters 0xC0-0xDE / 0xE0-0xFE (the multiplication
    // and division signs 0xD7/0xF7, 0xDF and 0xFF have no partner and stay). For ANSI text only.
    void toLowerCase();
    void toUpperCase();
    // Letter case of 'A'-'Z' / 'a'-'z' only: the form for UTF-8 and other multi-byte text.
    void toLowerCaseAscii();
    void toUpperCaseAscii();
    // Removes every CR, then turns every LF into CR LF.
    void toCRLF();
    // Turns every CR LF into LF.
    void toLF();
    // Every byte equal to from becomes to.
    void replaceChar(char from, char to);
    // Every byte equal to one of the first five bytes of set becomes to.
    void replaceAnyOf5Chars(const char* set, char to);
    void removeCharOccurrences(char c);
    // Removes every occurrence at or after start; start not below the length does nothing.
    void removeCharFrom(char c, int start);
    // Removes n bytes at index when 0 <= index < length and index + n <= length.
    void removeChunk(int index, int n);
    // Removes everything before the first occurrence (and the byte itself when the flag is set).
    void removeBeforeFirstChar(char c, bool alsoTheChar);
    // Cuts the text at the first occurrence, dropping the byte.
    void truncateAtFirstChar(char c);
    // Cuts after the last occurrence, or at it when dropTheChar is set.
    void truncateAtLastChar(char c, bool dropTheChar);
    // Removes the last n bytes, stopping at empty.
    void shorten(u32 n);
    // Keeps only what follows the last '/' or '\'.
    void stripDirectory();
    // Replaces the first occurrence; false when the needle is null, empty or absent. A null
    // replacement leaves the text unchanged and gives true.
    bool replaceFirst(const char* needle, const char* replacement);
    // Replaces every occurrence (left to right, inserted text is not rescanned); returns the
    // count. A null replacement removes the occurrences.
    int replaceAll(const char* needle, const char* replacement);
    // As replaceAll, matching without regard to ASCII letter case.
    int replaceAllNoCase(const char* needle, const char* replacement);
    // As replaceAll with a one-byte replacement.
    int replaceAllWithChar(const char* needle, char replacement);

    // ---- Splitting and parsing
    // Appends new StringBuffer pieces (owned by the caller) split at the delimiter; with quotes,
    // delimiters between double quotes do not split; with escapes, a byte after a backslash does
    // not. Quotes and backslashes stay in the pieces; empty pieces are kept.
    void split(ExtPtrArray& out, char delimiter, bool quotes, bool escapes) const;
    // Appends the non-empty pieces between occurrences of the delimiter, at most maxPieces of them
    // (below 1: one).
    void splitBySubstring(const StringBuffer& delimiter, ExtPtrArray& out, int maxPieces) const;
    // Reads name = value, trimming both and removing double quotes around the value.
    void splitNameValue(StringBuffer& name, StringBuffer& value) const;

    // Decodes the text as pairs of hex digits (either case) and appends the bytes to out (which
    // is not cleared). Bytes that are not hex digits are skipped; an odd final digit is dropped.
    void hexStringToBinary(DataBuffer& out) const;

    // ---- Operating-system error texts
    // Appends the system's text for the error code, then trims white space at both ends of the
    // whole buffer; nothing changes when the system has no text.
    void appendSystemErrorText(u32 code);
    // The same for the calling thread's last error code.
    void appendLastErrorText();

    // ---- Conversions and entities
    // Code-page conversions in place through the charset engine: the text becomes whatever the
    // engine produced, also when it reported unconvertible input. ANSI is the process's ANSI page.
    void convertUtf8ToAnsi();
    void convertToAnsi(int fromCodePage);
    void convertFromAnsi(int toCodePage);
    // An empty text is left alone.
    void convertEncoding(int fromCodePage, int toCodePage);

    // Automation strings (BSTR of platform/Bstr.h). The constructor holds the ANSI form of the
    // string (null or empty: an empty text); appendBstr appends it (null: nothing). toBstr returns
    // a new string of the text read as ANSI, never null (empty for an empty text); the caller
    // frees it with sysFreeString.
    explicit StringBuffer(const char16_t* bstr);
    void appendBstr(const char16_t* bstr);
    char16_t* toBstr() const;

    // XML escaping in place: "&", "<", ">" and the double quote become entities.
    void encodeXmlSpecial();
    // Escapes "<" and ">", and every "&" that does not begin a known entity or a complete numeric
    // character reference.
    void encodeXmlSpecialKeepEntities();
    // Appends text with "&", "<", ">", the double quote and the apostrophe written as entities;
    // null appends nothing.
    bool appendXmlEscaped(const char* text);
    // The same with the apostrophe left as it is (HTML text and attributes in double quotes).
    bool appendHtmlEscaped(const char* text);

    // Decodes named entities and numeric character references in one pass into single
    // Windows-1252 bytes; what a decoded reference produces is never read again. References
    // without a one-byte target stay as they are.
    void decodeHtmlEntities();
    // Append to out a copy of length bytes of text (up to a NUL), turning hexadecimal ("&#x41;")
    // or decimal ("&#65;") character references with a value 1..255 into that byte. A reference is
    // read whole: all its digits, then its ";" when one follows. Return the number of references
    // read, including those left as they were because of their value.
    static int decodeHexCharRefs(const char* text, u32 length, StringBuffer& out);
    static int decodeDecimalCharRefs(const char* text, u32 length, StringBuffer& out);

    // ---- File loading and saving
    // Appends a whole file. A file that begins with a UTF-16 byte-order mark (FF FE little-endian,
    // FE FF big-endian) is appended converted to UTF-8 by the charset engine, which takes the mark
    // off; a file longer than 3 bytes that begins with the UTF-8 mark is appended without it. An
    // empty file appends nothing and succeeds. On failure the text is unchanged and the log says
    // why.
    bool loadFromFile(const class XString& path, class LogBase* log);
    // A new buffer (the caller owns it) holding a whole file as loadFromFile reads it, or null. A
    // "file:///" URL names the local file of its path; see pathFromFileUrl.
    static StringBuffer* createFromFileX(const XString& path, LogBase* log);
    static StringBuffer* createFromFile(const char* utf8Path, LogBase* log);
    // Replaces out with the file name a path or "file:///" URL stands for. A name that does not
    // begin with "file:///" (any case) is taken as it is. A URL loses its scheme and keeps the
    // absolute path after it ("file:///tmp/a" is "/tmp/a"); one whose path begins with a drive
    // letter ("file:///C|/dir/a" or "file:///C:/dir/a") loses the slash before the drive and
    // every '|' becomes ':' ("C:/dir/a").
    static void pathFromFileUrl(const char* utf8Path, StringBuffer& out);

    // ---- Forms of the operations above as some callers write them
    // split with the delimiter first: the same pieces appended to out.
    void split(char delimiter, ExtPtrArray& out, bool quotes, bool escapes) const;
    // createFromFileX with the log by reference.
    static StringBuffer* createFromFileX(const XString& path, LogBase& log);

private:
    static constexpr u8 kGuard = 0xAA;

    enum class Growth { Append, AppendChar, AppendN, Insert };

    void checkGuard() const;
    // Length of the text up to its first NUL.
    u32 textLength() const;
    bool pointsInside(const void* p) const;
    bool growFor(u32 n, Growth rule);
    bool resizeBlock(size_t bytes);
    // An empty text in a new block (allocText: throws when it cannot be had), or in block.
    void initEmpty(u32 capacity, int step);
    void adoptEmptyBlock(char* block, u32 capacity, int step);
    // Whether the text lives in the object's own small block (after a move) rather than on the
    // heap; that block is never freed or reallocated.
    bool usesInlineBlock() const { return m_text == m_inline; }
    // Leaves this object an empty text in its own small block (the state a move leaves behind).
    void resetToInline() noexcept;
    // Takes other's text and settings; this object's block must already be released.
    void takeFrom(StringBuffer& other) noexcept;
    void releaseBlock() noexcept;
    void setLength(u32 n);
    int replaceEvery(const char* needle, const char* replacement, u32 replacementLength,
                     bool ignoreCase);

    u8 m_guard;
    char* m_text;
    int m_capacity;
    u32 m_length;
    int m_growthStep;
    // Bytes actually allocated for m_text (at least m_capacity).
    size_t m_allocated;
    // The block of a moved-from object.
    static constexpr u32 kInlineSize = 4;
    char m_inline[kInlineSize];
};

} // namespace varnock
