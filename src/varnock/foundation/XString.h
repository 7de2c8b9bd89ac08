#pragma once
// XString: the string that crosses the public boundary. Every string argument reaches a facade as
// an XString and every string result leaves in one.
//
// It holds the same text in up to three forms, each with its own validity flag:
//   - UTF-16LE code units (char16_t) followed by a two-byte zero terminator that counts in the
//     buffer's size,
//   - ANSI bytes in the process's ANSI code page (platform/CodePages.h),
//   - UTF-8 bytes.
// A form that is asked for and not valid is converted from the preferred valid one through the
// charset engine and cached, so repeated reads convert once. The members that run the engine
// (`convertBytes`, `getConverted`, `readFile`, `writeToFile`) are defined beside it, in
// text/XString_charsets.cpp: the engine stands on this layer, not below it. Setting one form
// empties the other two; several forms are valid together only after reads have filled them.
//
// Invariant: at least one form is valid and every valid form holds the same text. An empty
// XString has all three forms valid and empty (the UTF-16 buffer holding just its terminator).
//
// The object also remembers whether its ANSI form renders the text exactly, which lets the file
// layer decide between a byte path and a wide one.
//
// One XString is used by one thread at a time; reading a form may convert and so changes it.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

namespace varnock {

class Charset;

class XString : public VarnockObject {
public:
    // Empty text, all forms valid.
    XString();
    // Copies every form, flag and the exactness state (copyFromX).
    XString(const XString& other);
    XString& operator=(const XString& other);
    virtual ~XString();

    // The UTF-8 text as an XString, for literals and std::string values at a call:
    //   XString name = XString::fromUtf8("notes/a.txt");
    // Facade members take `XString&`, not a const reference, because reading a form may convert
    // the text and cache the result in the object, so a temporary cannot be passed; name one.
    static XString fromUtf8(const char* utf8);

    // ---- Setting: each makes exactly one form valid and empties the other two; a null or empty
    // argument clears the string.
    // UTF-8 text up to its NUL. Exactness unknown afterwards.
    void setFromUtf8(const char* utf8);
    // ANSI text up to its NUL. The ANSI form is exact by definition (unknown when empty).
    void setFromAnsi(const char* ansi);
    // UTF-16 code units up to the first zero unit. A text whose first two units are both zero
    // counts as empty.
    void setFromUnicode(const char16_t* utf16);
    // n UTF-16 code units (none when n <= 0), then the terminator. The empty rule of
    // setFromUnicode applies to the first two units.
    void setFromUnicode2(const char16_t* utf16, int n);
    // All three forms valid and empty, exactness unknown.
    void clear();
    // Copies all forms, flags and the exactness state.
    void copyFromX(const XString& other);

    // ---- Reading: each makes its form current and returns it; the result stays valid until this
    // XString changes.
    const char* getUtf8();
    const char* getAnsi();
    // The UTF-16 form, zero-terminated.
    const char16_t* getUnicode();
    // The UTF-8 form as a buffer, made current first.
    StringBuffer& getUtf8Sb();
    // The UTF-8 buffer as it stands, without converting; the caller makes it current first.
    StringBuffer& getUtf8SbRaw() { return m_utf8; }
    // Byte length of the UTF-8 / ANSI form (made current first).
    u32 getSizeUtf8();
    u32 getSizeAnsi();
    // The ANSI byte length when the ANSI form is valid, else the number of UTF-16 units.
    int getNumChars();
    // Whether the ANSI / UTF-8 / UTF-16 form is valid now (no conversion).
    bool hasAnsi() const { return m_ansiValid != 0; }
    bool hasUtf8() const { return m_utf8Valid != 0; }
    bool hasUnicode() const { return m_utf16Valid != 0; }
    // Whether the ANSI form renders the text exactly; decides once and remembers (the ANSI form is
    // built on the way).
    bool isAnsiExact();
    // Whether the text is empty (whichever form is valid is inspected; nothing is converted).
    bool isEmpty() const;

    // ---- Editing: the edited form becomes the only valid one. The exactness verdict is kept,
    // except that UTF-8 text brought in by appendUtf8 or replaceAllUtf8 makes it undecided again:
    // that text may hold characters the ANSI code page lacks, or take away the ones it lacked.
    // Appends UTF-8 text; null or "" changes nothing.
    void appendUtf8(const char* utf8);
    // Appends ANSI text; null or "" changes nothing.
    void appendAnsi(const char* ansi);
    // Removes spaces, tabs, CR and LF at both ends of the UTF-8 form.
    void trim();
    // Replaces every occurrence in the UTF-8 form; when nothing was replaced the other forms stay
    // valid. Returns the count.
    int replaceAllUtf8(const char* needle, const char* replacement);
    // Keeps one valid form (UTF-8 if valid, else ANSI, else UTF-16), empties the other two and
    // releases their spare memory.
    void minimizeMemory();

    // ---- Comparing
    // Case-insensitive comparison of the UTF-16 forms of this text and the UTF-8 argument (null
    // compares as "").
    bool equalsIgnoreCaseUtf8(const char* utf8);

    // ---- Charset conversion
    // Writes the text converted into the charset's code page into out (callers pass an empty
    // buffer): from the UTF-16 form when valid, else from the UTF-8 form. An empty text gives true
    // with nothing written. Returns true when every character converted.
    bool getConverted(const Charset& charset, DataBuffer& out);

    // ---- Files in a named charset. An unknown charset name means the ANSI code page.
    // Replaces the text with the file's contents decoded from the charset (up to the first NUL).
    bool readFile(const XString& path, const XString& charsetName);
    // Writes the text encoded in the charset; returns the write's result.
    bool writeToFile(const XString& path, const XString& charsetName);

private:
    enum class Exactness : s32 { Unknown = 0, Exact = 1, Inexact = 2 };

    // Bytes of the UTF-16 form without its terminator.
    u32 utf16ByteLength() const;
    // Makes the UTF-16 buffer hold only its terminator.
    void resetUtf16();
    // Drops the contents of every form and every flag (the caller then sets one).
    void invalidateAll();
    void makeUtf8Current();
    void makeAnsiCurrent();
    void makeUtf16Current();
    // Rebuilds the ANSI form from the best Unicode source; returns the converter's verdict.
    bool rebuildAnsi();
    // Runs the charset engine over n bytes of one form; returns the converter's verdict.
    static bool convertBytes(int from, int to, const u8* data, u32 n, DataBuffer& out);

    Exactness m_ansiExactness = Exactness::Unknown;
    u8 m_utf16Valid = 1;
    u8 m_ansiValid = 1;
    u8 m_utf8Valid = 1;
    DataBuffer m_utf16;
    StringBuffer m_ansi;
    StringBuffer m_utf8;
};

} // namespace varnock
