#pragma once
// XmlEscape: how the serializer writes text, so that what it writes is always well-formed XML.
//
// Node texts keep references other than the five XML entities as they were written (see
// XmlEntities.h); the writers here keep such references working and escape everything else:
//   - content: '<', '>', '"' and '\'' become entity references; an '&' stays only where it
//     begins a complete character reference to a character XML allows or a known entity name
//     followed by ';' (an HTML name is written as the character reference of its character,
//     since XML defines only the five); every other '&' becomes "&amp;";
//   - CDATA content: one section, split wherever the data holds "]]>" so that the terminator
//     never appears inside a section;
//   - attribute values: as content, except that only character references keep their '&' (and
//     an "&amp;" right before one, which is how a tree holds an ampersand that would otherwise
//     read as the start of that reference), and that tab, line feed and carriage return are
//     written as "&#9;", "&#10;" and "&#13;": standing as they are, every reader would take them
//     for spaces (the parser reads the references back as the characters).
// Every writer ends the text at its first NUL byte, which XML cannot carry. What else XML cannot
// carry, as a character or as a reference (the control characters other than tab, line feed and
// carriage return, U+FFFE and U+FFFF), and every byte that is not part of a well-formed UTF-8
// sequence, is written as the replacement character U+FFFD: a tree may hold such bytes (a
// lenient parse keeps them, an application may set them), and written as they stand they would
// make the whole document unreadable.
//
// With a CharacterFilter, every character outside ASCII that the filter refuses is written as a
// decimal character reference instead (in CDATA content, between two sections), for output in an
// encoding that lacks some of the document's characters.

#include <varnock/platform/Types.h>

namespace varnock {

class CharacterFilter;
class XmlWriter;

namespace xmlescape {

// A null filter writes every byte as it stands.
void writeContent(XmlWriter& out, const char* text, u32 n, CharacterFilter* filter = nullptr);
void writeCdata(XmlWriter& out, const char* text, u32 n, CharacterFilter* filter = nullptr);
void writeAttributeValue(XmlWriter& out, const char* text, u32 n,
                         CharacterFilter* filter = nullptr);

} // namespace xmlescape
} // namespace varnock
