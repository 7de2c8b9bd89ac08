#pragma once
// Writing logged text into the XML form of the call log so that the result is always a
// well-formed document, whatever the text holds: names are made into XML names, values can add
// no markup, and bytes XML cannot carry (control bytes, invalid UTF-8, U+FFFE, U+FFFF) are
// written as the visible text "\xNN".

namespace varnock {

class StringBuffer;

namespace logxml {

// Appends name as an XML element name: every character that cannot appear in a name (including
// ':', which would call for a namespace) becomes '_', a name that cannot start as it does gets a
// leading '_', and an empty name is "_". A valid name is appended unchanged.
void appendElementName(StringBuffer& out, const char* name);

// True when the text needs a CDATA section: it holds a line feed, a tab, '&', '<' or '>'.
bool needsCdata(const char* text);

// Appends text as element content: inside a CDATA section (with every "]]>" split across two
// sections) when needsCdata, else as it is; bytes XML cannot carry become "\xNN".
void appendContent(StringBuffer& out, const char* text);

// True when text is a well-formed XML fragment on its own: character data, balanced elements
// with unique, quoted attributes, comments, CDATA sections and the predefined or numeric
// references, in valid UTF-8; no processing instructions, declarations or prefixed names.
bool isWellFormedFragment(const char* text);

// Appends text with '&', '<', '>' and '"' written as the HTML entities.
void appendHtmlEscaped(StringBuffer& out, const char* text);

} // namespace logxml
} // namespace varnock
