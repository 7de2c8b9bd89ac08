#pragma once
// XmlName: the Name production of XML 1.0 (fifth edition), for names an application gives
// (tags and attribute names), so that what the serializer writes from them is well-formed.

#include <varnock/platform/Types.h>

namespace varnock {
namespace xmlname {

// Whether the n bytes are valid UTF-8 forming an XML Name: a NameStartChar (letters of the
// allowed ranges, '_' or ':') followed by NameChars (those, digits, '-', '.', U+00B7 and the
// combining ranges).
bool isName(const char* text, u32 n);

} // namespace xmlname
} // namespace varnock
