#pragma once
// A table-driven page's own tables read one code at a time, beneath the conversion engine.

#include <varnock/platform/Types.h>

namespace varnock_test {

// The unit a code (a byte, or lead * 256 + trail) decodes to through the page's to-Unicode side;
// 0 when undefined.
varnock::u16 tableUnit(int codePage, varnock::u32 code);

// The code a unit encodes to through the page's from-Unicode side (bytes as a number, lead
// first); -1 when it has none.
long tableCode(int codePage, varnock::u16 unit);

} // namespace varnock_test
