#pragma once
// Code-page numbers the library treats by name. Every text encoding is known by its Windows
// code-page number; these are the Unicode forms, the stateful ISO-2022 encodings and the pages
// those are carried through. The table-driven pages are simply their numbers.

namespace varnock {
namespace codepage {

constexpr int kUtf16Le = 1200;
constexpr int kUtf16Be = 1201;
constexpr int kUtf7 = 65000;
constexpr int kUtf8 = 65001;
constexpr int kUtf32Le = 65005;
constexpr int kUtf32Be = 65006;

// ISO-2022-JP in its three Windows variants (alike on reading; written as 50220's form), and
// ISO-2022-KR.
constexpr int kIso2022Jp = 50220;
constexpr int kIso2022JpAllowKana = 50221;
constexpr int kIso2022JpSoSi = 50222;
constexpr int kIso2022Kr = 50225;

// The pages that the process's ANSI and OEM code pages default to.
constexpr int kWindows1252 = 1252;
constexpr int kIbm437 = 437;

// US-ASCII and the two Latin pages the e-mail model picks for 8-bit text.
constexpr int kUsAscii = 20127;
constexpr int kIso8859_1 = 28591;
constexpr int kIso8859_2 = 28592;

// The pages the ISO-2022 forms are carried through.
constexpr int kShiftJis = 932;
constexpr int kUhc = 949;
constexpr int kEucKr = 51949;
constexpr int kEucJp = 51932;

// Further pages the engine treats apart: the other double-byte pages whose form it knows, and the
// Arabic pages with their own digit and right-to-left rules.
constexpr int kGb2312 = 936;
constexpr int kBig5 = 950;
constexpr int kEucCn = 51936;
constexpr int kMacArabic = 10004;
constexpr int kIsoArabic = 28596;
constexpr int kWindowsArabic = 1256;

inline bool isIso2022Jp(int cp)
{
    return cp == kIso2022Jp || cp == kIso2022JpAllowKana || cp == kIso2022JpSoSi;
}

} // namespace codepage
} // namespace varnock
