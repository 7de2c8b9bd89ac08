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

// The Xml object's DecodeEntities: appends the UTF-8 text with its references decoded, in one
// pass (text that a reference produced is never decoded again):
//   - the five XML entities, the HTML 4 Latin-1 names and the names of the Windows-1252
//     characters ("&euro;", "&trade;", ...) followed by ';' become their characters; "&nbsp;"
//     and the spacing and direction marks ("&ensp;", "&emsp;", "&thinsp;", "&zwnj;", "&zwj;",
//     "&lrm;", "&rlm;", and their numeric references) become plain blanks; other names stay;
//   - a numeric reference (decimal or hex, its ';' optional) becomes its character in UTF-8,
//     the one-byte values read as Windows-1252 characters ("&#150;" is the en dash); "&#0;", a
//     surrogate or a value beyond Unicode stays as written.
void decodeToUtf8(const char* text, u32 n, StringBuffer& out);
// How the parser reads text that is literal (content written as CDATA): every reference that the
// content writer keeps (a complete character reference to a character XML allows, or one of the
// kept names followed by ';', the five XML ones among them) becomes the UTF-8 form of its
// character; anything else is copied, so "&amp;trade;" and "&trade;" both become "&trade;".
// [src, end) is decoded into dst (dst <= src; every reference is at least as long as its UTF-8
// form, so the output never overtakes the input). Returns the output's end.
char* decodeInPlace(char* src, char* end, char* dst);

} // namespace xmlentities
} // namespace varnock
