#pragma once
// XmlEntities: character references and the HTML entity names the XML code knows.
//
// Trees keep every reference other than the five predefined entities as written, so the text of
// a node may hold "&copy;" or "&#169;". The serializer needs to tell which ampersands begin such
// a reference (and must write an HTML name, which XML does not define, as a character
// reference); the Xml object's entity decoder needs the characters they stand for. Both read the
// one table here.

#include <varnock/platform/Types.h>

namespace varnock {

class StringBuffer;

namespace xmlentities {

// Whether a Unicode scalar value may appear in an XML 1.0 document (the Char production).
bool isXmlChar(u32 c);

// p points at an '&' in [p, end) (the byte at p itself is not read, so the question "would an
// ampersand here begin ..." can be asked of any position). When the text after it makes a
// complete character reference ("#" decimal digits ";" or "#x" hex digits ";") to a character
// XML allows, returns the reference's length counting the '&', and the character; otherwise 0.
u32 readCharRef(const char* p, const char* end, u32* codePoint);

// The same for the entity names the serializer keeps (the five XML ones and the HTML 2 Latin-1
// names) followed directly by ';', within the seven bytes after the '&'. *predefined tells
// whether it is one of the five XML entities.
u32 readKnownEntity(const char* p, const char* end, u32* codePoint, bool* predefined);

// Decodes, in one pass over UTF-8 text, every numeric character reference (decimal or hex, its
// ';' optional) to a character XML allows and every entity name of the table (the five XML ones
// included) followed by ';' into the UTF-8 form of its character; anything else is copied. Text
// that a reference produced is never decoded again.
void decodeToUtf8(const char* text, u32 n, StringBuffer& out);
// The same in place: [src, end) decoded into dst (dst <= src; every reference is at least as
// long as its UTF-8 form, so the output never overtakes the input). Returns the output's end.
char* decodeInPlace(char* src, char* end, char* dst);

} // namespace xmlentities
} // namespace varnock
