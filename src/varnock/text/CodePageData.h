#pragma once
// The stored texts of the table-driven code pages (generated into CodePageData.cpp).
//
// A text is NUL-free 8-bit text: "c" + Base64 of a bzip2 container, or "x" + plain Base64. Long
// texts are kept as pieces that are joined in order before decoding. Pages that share a text
// (20261 and 20269 use 28591, 51936 uses 936) and 10001 (932 plus a patch) have no entry of
// their own.

#include <cstddef>

namespace varnock {

struct CodePageStoredText {
    int codePage;
    const char* const* pieces;
    size_t pieceCount;
};

// The page's own stored text, or null when it has none.
const CodePageStoredText* storedTextOf(int codePage);

// The patch that turns the 932 from-Unicode map into that of 10001.
const CodePageStoredText* storedPatchText10001();

} // namespace varnock
