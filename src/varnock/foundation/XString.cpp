#include <varnock/foundation/XString.h>

#include <varnock/platform/CodePageIds.h>

#include <varnock/platform/CodePages.h>

#include <cstring>

namespace varnock {

using namespace codepage;

namespace {

constexpr u32 kTerminatorBytes = 2;
const u8 kZeroUnit[kTerminatorBytes] = {0, 0};

const u8* bytesOf(const StringBuffer& sb)
{
    return reinterpret_cast<const u8*>(sb.getString());
}

// Simple case folding of one UTF-16 unit, the same in every locale: ASCII, Latin-1, the paired
// letters of Latin Extended-A, basic Greek and Cyrillic capitals.
char16_t foldUnit(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c < 0x80) return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    // U+0130 (capital I with dot above) has no simple lower-case partner; U+0131 is a dotless i.
    if (c >= 0x100 && c <= 0x137 && (c & 1) == 0 && c != 0x130) return static_cast<char16_t>(c + 1);
    if (c >= 0x139 && c <= 0x148 && (c & 1) == 1) return static_cast<char16_t>(c + 1);
    if (c >= 0x14A && c <= 0x177 && (c & 1) == 0) return static_cast<char16_t>(c + 1);
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E && (c & 1) == 1) return static_cast<char16_t>(c + 1);
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

} // namespace

// ---- Construction

XString::XString()
{
    resetUtf16();
}

XString::XString(const XString& other) : VarnockObject(other)
{
    copyFromX(other);
}

XString& XString::operator=(const XString& other)
{
    if (this != &other) copyFromX(other);
    return *this;
}

XString::~XString() = default;

// ---- Private helpers

u32 XString::utf16ByteLength() const
{
    const u32 size = m_utf16.getSize();
    return size > kTerminatorBytes ? size - kTerminatorBytes : 0;
}

void XString::resetUtf16()
{
    m_utf16.clear();
    m_utf16.append(kZeroUnit, kTerminatorBytes);
}

void XString::invalidateAll()
{
    m_utf16.clear();
    m_ansi.clear();
    m_utf8.clear();
    m_utf16Valid = m_ansiValid = m_utf8Valid = 0;
}

// The UTF-16 form is a source only when it holds at least one unit besides its terminator.
void XString::makeUtf8Current()
{
    if (m_utf8Valid) return;
    DataBuffer converted;
    if (m_ansiValid) {
        convertBytes(ansiCodePage(), kUtf8, bytesOf(m_ansi), m_ansi.getSize(), converted);
    } else if (m_utf16Valid) {
        if (m_utf16.getSize() > 3)
            convertBytes(kUtf16Le, kUtf8, m_utf16.getData2(), utf16ByteLength(), converted);
    } else {
        clear();
        return;
    }
    m_utf8.clear();
    m_utf8.appendData(converted);
    m_utf8.shrinkToFit();
    m_utf8Valid = 1;
}

void XString::makeAnsiCurrent()
{
    if (m_ansiValid) return;
    DataBuffer converted;
    if (m_utf8Valid) {
        convertBytes(kUtf8, ansiCodePage(), bytesOf(m_utf8), m_utf8.getSize(), converted);
    } else if (m_utf16Valid) {
        if (m_utf16.getSize() > 3)
            convertBytes(kUtf16Le, ansiCodePage(), m_utf16.getData2(), utf16ByteLength(),
                         converted);
    } else {
        clear();
        return;
    }
    m_ansi.clear();
    m_ansi.appendData(converted);
    m_ansi.shrinkToFit();
    m_ansiValid = 1;
}

void XString::makeUtf16Current()
{
    if (m_utf16Valid) return;
    DataBuffer converted;
    if (m_utf8Valid) {
        convertBytes(kUtf8, kUtf16Le, bytesOf(m_utf8), m_utf8.getSize(), converted);
    } else if (m_ansiValid) {
        convertBytes(ansiCodePage(), kUtf16Le, bytesOf(m_ansi), m_ansi.getSize(), converted);
    } else {
        clear();
        return;
    }
    // A final odd byte cannot be a unit; dropping it keeps the terminator aligned.
    if (converted.getSize() & 1) converted.shorten(1);
    converted.append(kZeroUnit, kTerminatorBytes);
    m_utf16.takeBuffer(converted);
    m_utf16Valid = 1;
}

bool XString::rebuildAnsi()
{
    DataBuffer converted;
    bool exact;
    if (m_utf16Valid)
        exact = convertBytes(kUtf16Le, ansiCodePage(), m_utf16.getData2(), utf16ByteLength(),
                             converted);
    else
        exact = convertBytes(kUtf8, ansiCodePage(), bytesOf(m_utf8), m_utf8.getSize(), converted);
    m_ansi.clear();
    m_ansi.appendData(converted);
    m_ansi.shrinkToFit();
    m_ansiValid = 1;
    return exact;
}

// ---- Setting

void XString::clear()
{
    m_utf8.clear();
    m_ansi.clear();
    resetUtf16();
    m_utf16Valid = m_ansiValid = m_utf8Valid = 1;
    m_ansiExactness = Exactness::Unknown;
}

XString XString::fromUtf8(const char* utf8)
{
    XString s;
    s.setFromUtf8(utf8);
    return s;
}

void XString::setFromUtf8(const char* utf8)
{
    if (!utf8 || !*utf8) {
        clear();
        return;
    }
    // The argument may point into one of the forms: fill the target before dropping the rest.
    m_utf8.setString(utf8);
    m_ansi.clear();
    m_utf16.clear();
    m_utf8Valid = 1;
    m_ansiValid = m_utf16Valid = 0;
    m_ansiExactness = Exactness::Unknown;
}

void XString::setFromAnsi(const char* ansi)
{
    if (!ansi || !*ansi) {
        clear();
        return;
    }
    m_ansi.setString(ansi);
    m_utf8.clear();
    m_utf16.clear();
    m_ansiValid = 1;
    m_utf8Valid = m_utf16Valid = 0;
    m_ansiExactness = Exactness::Exact;
}

void XString::setFromUnicode(const char16_t* utf16)
{
    if (!utf16) {
        clear();
        return;
    }
    int n = 0;
    while (utf16[n] != 0)
        ++n;
    setFromUnicode2(utf16, n);
}

void XString::setFromUnicode2(const char16_t* utf16, int n)
{
    // Two leading zero units mean an empty text; a single zero unit is all a one-unit argument
    // holds, so nothing beyond the n units given is read.
    const bool empty = !utf16 || n <= 0 || (utf16[0] == 0 && (n == 1 || utf16[1] == 0));
    if (empty) {
        clear();
        return;
    }
    const u64 bytes = static_cast<u64>(n) * 2;
    m_utf16.setData(utf16, static_cast<u32>(bytes));
    m_utf16.append(kZeroUnit, kTerminatorBytes);
    m_ansi.clear();
    m_utf8.clear();
    m_utf16Valid = 1;
    m_ansiValid = m_utf8Valid = 0;
    m_ansiExactness = Exactness::Unknown;
}

void XString::copyFromX(const XString& other)
{
    if (this == &other) return;
    m_utf16.copyFrom(other.m_utf16);
    m_ansi = other.m_ansi;
    m_utf8 = other.m_utf8;
    m_utf16Valid = other.m_utf16Valid;
    m_ansiValid = other.m_ansiValid;
    m_utf8Valid = other.m_utf8Valid;
    m_ansiExactness = other.m_ansiExactness;
}

// ---- Reading

const char* XString::getUtf8()
{
    makeUtf8Current();
    return m_utf8.getString();
}

const char* XString::getAnsi()
{
    makeAnsiCurrent();
    return m_ansi.getString();
}

const char16_t* XString::getUnicode()
{
    makeUtf16Current();
    return reinterpret_cast<const char16_t*>(m_utf16.getData2());
}

StringBuffer& XString::getUtf8Sb()
{
    makeUtf8Current();
    return m_utf8;
}

u32 XString::getSizeUtf8()
{
    makeUtf8Current();
    return m_utf8.getSize();
}

u32 XString::getSizeAnsi()
{
    makeAnsiCurrent();
    return m_ansi.getSize();
}

int XString::getNumChars()
{
    if (m_ansiValid) return static_cast<int>(m_ansi.getSize());
    makeUtf16Current();
    return static_cast<int>(utf16ByteLength() / 2);
}

bool XString::isAnsiExact()
{
    if (m_ansiExactness == Exactness::Exact) return true;
    if (m_ansiExactness == Exactness::Inexact) return false;
    // Only an ANSI form is left: the text exists in no other shape, so it is its own rendering.
    if (!m_utf16Valid && !m_utf8Valid) return true;
    m_ansiExactness = rebuildAnsi() ? Exactness::Exact : Exactness::Inexact;
    return m_ansiExactness == Exactness::Exact;
}

bool XString::isEmpty() const
{
    if (m_utf8Valid) return m_utf8.getSize() == 0;
    if (m_ansiValid) return m_ansi.getSize() == 0;
    return utf16ByteLength() == 0;
}

// ---- Editing

void XString::appendUtf8(const char* utf8)
{
    if (!utf8 || !*utf8) return;
    makeUtf8Current();
    m_utf8.append(utf8);
    m_ansi.clear();
    m_utf16.clear();
    m_ansiValid = m_utf16Valid = 0;
    m_ansiExactness = Exactness::Unknown;
}

void XString::appendAnsi(const char* ansi)
{
    if (!ansi || !*ansi) return;
    makeAnsiCurrent();
    m_ansi.append(ansi);
    m_utf8.clear();
    m_utf16.clear();
    m_utf8Valid = m_utf16Valid = 0;
}

void XString::trim()
{
    makeUtf8Current();
    m_utf8.trimWhitespace();
    m_ansi.clear();
    m_utf16.clear();
    m_ansiValid = m_utf16Valid = 0;
}

int XString::replaceAllUtf8(const char* needle, const char* replacement)
{
    if (!needle || !*needle) return 0;
    makeUtf8Current();
    const int count = m_utf8.replaceAll(needle, replacement);
    if (count > 0) {
        m_ansi.clear();
        m_utf16.clear();
        m_ansiValid = m_utf16Valid = 0;
        m_ansiExactness = Exactness::Unknown;
    }
    return count;
}

void XString::minimizeMemory()
{
    if (m_utf8Valid) {
        m_ansi.clear();
        m_utf16.clearAndFree();
        m_ansiValid = m_utf16Valid = 0;
    } else if (m_ansiValid) {
        m_utf8.clear();
        m_utf16.clearAndFree();
        m_utf8Valid = m_utf16Valid = 0;
    } else {
        m_utf8.clear();
        m_ansi.clear();
        m_utf16.shrinkToFit();
    }
    m_utf8.shrinkToFit();
    m_ansi.shrinkToFit();
}

// ---- Comparing

bool XString::equalsIgnoreCaseUtf8(const char* utf8)
{
    XString other;
    other.setFromUtf8(utf8);
    const char16_t* a = getUnicode();
    const char16_t* b = other.getUnicode();
    const u32 na = utf16ByteLength() / 2;
    const u32 nb = other.utf16ByteLength() / 2;
    if (na != nb) return false;
    for (u32 i = 0; i < na; ++i) {
        if (foldUnit(a[i]) != foldUnit(b[i])) return false;
    }
    return true;
}

} // namespace varnock
