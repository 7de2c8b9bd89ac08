#!/usr/bin/env python3
"""Builds the stored conversion tables of the table-driven code pages.

Run by hand when a table changes (not at build time):

    python3 tools/codepages/generate.py

Writes src/varnock/text/CodePageData.cpp (the stored texts) and tools/codepages/REPORT.md (where the
sources disagree). SOURCES.md explains the choice of source for each page.

A stored text is "c" + Base64 of a bzip2 container (magic, size, stream at block size 3) of the
decoded table: two header bytes ("a" or "x" for the ASCII pass-through flag, "u" for the delta
layout or "d" for a patch), then the records. The pair list of a page is written in the order
that decides the encoder's choice: a map lookup returns the first record of a key, so for every
character the preferred code comes before any other code of the same character, and only then
follow one-way pairs (characters that encode to a code which decodes to something else).
"""

import base64
import bz2
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sources  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT_CPP = os.path.join(ROOT, "src", "varnock", "text", "CodePageData.cpp")
OUT_REPORT = os.path.join(ROOT, "tools", "codepages", "REPORT.md")
OUT_SOURCES = os.path.join(ROOT, "tools", "codepages", "SOURCES.md")

PIECE_LENGTH = 400  # characters per piece of a long text
MAX_EXAMPLES = 12  # differences listed per page and source in the report

# (code page, passAscii, source, other sources compared in the report)
SINGLE_BYTE = [
    (1250, True, "python:cp1250", ["glibc:CP1250", "icu:windows-1250"]),
    (1251, True, "python:cp1251", ["glibc:CP1251", "icu:windows-1251"]),
    (1252, True, "python:cp1252", ["glibc:CP1252", "icu:windows-1252"]),
    (1253, True, "python:cp1253", ["glibc:CP1253", "icu:windows-1253"]),
    (1254, True, "python:cp1254", ["glibc:CP1254", "icu:windows-1254"]),
    (1255, True, "python:cp1255", ["glibc:CP1255", "icu:windows-1255"]),
    (1256, True, "python:cp1256", ["glibc:CP1256", "icu:windows-1256"]),
    (1257, True, "python:cp1257", ["glibc:CP1257", "icu:windows-1257"]),
    (1258, True, "python:cp1258", ["glibc:CP1258", "icu:windows-1258"]),
    (437, True, "python:cp437", ["glibc:IBM437", "icu:ibm-437_P100-1995"]),
    (708, True, "python:iso8859_6", ["glibc:ASMO-708", "icu:ASMO-708"]),
    (720, True, "python:cp720", ["icu:ibm-720_P100-1997"]),
    (737, True, "python:cp737", ["glibc:CP737", "icu:ibm-737_P100-1997"]),
    (775, True, "python:cp775", ["glibc:CP775", "icu:ibm-775_P100-1996"]),
    (850, True, "python:cp850", ["glibc:IBM850", "icu:ibm-850_P100-1995"]),
    (852, True, "python:cp852", ["glibc:IBM852", "icu:ibm-852_P100-1995"]),
    (855, True, "python:cp855", ["glibc:IBM855", "icu:ibm-855_P100-1995"]),
    (857, True, "python:cp857", ["glibc:IBM857", "icu:ibm-857_P100-1995"]),
    (858, True, "python:cp858", ["glibc:IBM858", "icu:ibm-858_P100-1997"]),
    (860, True, "python:cp860", ["glibc:IBM860", "icu:ibm-860_P100-1995"]),
    (861, True, "python:cp861", ["glibc:IBM861", "icu:ibm-861_P100-1995"]),
    (862, True, "python:cp862", ["glibc:IBM862", "icu:ibm-862_P100-1995"]),
    (863, True, "python:cp863", ["glibc:IBM863", "icu:ibm-863_P100-1995"]),
    (864, True, "python:cp864", ["glibc:IBM864", "icu:ibm-864_X110-1999"]),
    (865, True, "python:cp865", ["glibc:IBM865", "icu:ibm-865_P100-1995"]),
    (866, True, "python:cp866", ["glibc:IBM866", "icu:ibm-866_P100-1995"]),
    (869, True, "python:cp869", ["glibc:IBM869", "icu:ibm-869_P100-1995"]),
    (874, True, "python:cp874", ["icu:windows-874-2000", "glibc:IBM874"]),
    (10000, True, "python:mac_roman", ["glibc:MACINTOSH", "icu:macos-0_2-10.2", "perl:MacRoman"]),
    (10004, True, "python:mac_arabic", ["perl:MacArabic"]),
    (10005, True, "perl:MacHebrew", []),
    (10006, True, "python:mac_greek", ["icu:macos-6_2-10.4", "perl:MacGreek"]),
    (10007, True, "glibc:CP10007", ["python:mac_cyrillic", "glibc:MAC-CYRILLIC", "perl:MacCyrillic"]),
    (10010, True, "python:mac_romanian", ["perl:MacRomanian"]),
    (10017, True, "glibc:MAC-UK", ["icu:x-MacUkraine", "perl:MacUkrainian"]),
    (10029, True, "python:mac_latin2", ["glibc:MAC-CENTRALEUROPE", "icu:macos-29-10.2"]),
    (10079, True, "python:mac_iceland", ["glibc:MAC-IS", "perl:MacIcelandic"]),
    (10081, True, "python:mac_turkish", ["icu:macos-35-10.2", "perl:MacTurkish"]),
    (10082, True, "python:mac_croatian", ["perl:MacCroatian"]),
    (20866, True, "python:koi8_r", ["glibc:KOI8-R", "icu:KOI8-R"]),
    (21866, True, "python:koi8_u", ["glibc:KOI8-U", "glibc:KOI8-RU", "icu:KOI8-U"]),
    (28591, True, "python:latin_1", ["glibc:ISO-8859-1"]),
    (28592, True, "python:iso8859_2", ["glibc:ISO-8859-2", "icu:ISO-8859-2"]),
    (28593, True, "python:iso8859_3", ["glibc:ISO-8859-3", "icu:ISO-8859-3"]),
    (28594, True, "python:iso8859_4", ["glibc:ISO-8859-4", "icu:ISO-8859-4"]),
    (28595, True, "python:iso8859_5", ["glibc:ISO-8859-5", "icu:ISO-8859-5"]),
    (28596, True, "python:iso8859_6", ["glibc:ISO-8859-6", "icu:ISO-8859-6"]),
    (28597, True, "python:iso8859_7", ["glibc:ISO-8859-7", "icu:ISO-8859-7"]),
    (28598, True, "python:iso8859_8", ["glibc:ISO-8859-8", "icu:ISO-8859-8"]),
    (28599, True, "python:iso8859_9", ["glibc:ISO-8859-9", "icu:ISO-8859-9"]),
    (28603, True, "python:iso8859_13", ["glibc:ISO-8859-13", "icu:ISO-8859-13"]),
    (28605, True, "python:iso8859_15", ["glibc:ISO-8859-15", "icu:ISO-8859-15"]),
    (38598, True, "python:iso8859_8", ["glibc:ISO-8859-8", "icu:ISO-8859-8-I"]),
    (37, False, "python:cp037", ["glibc:IBM037", "icu:ibm-37_P100-1995"]),
    (500, False, "python:cp500", ["glibc:IBM500", "icu:ibm-500_P100-1995"]),
    (870, False, "glibc:IBM870", ["icu:ibm-870_P100-1995"]),
    (875, False, "python:cp875", ["glibc:IBM875", "icu:ibm-875_P100-1995"]),
    (1026, False, "python:cp1026", ["glibc:IBM1026", "icu:ibm-1026_P100-1995"]),
    (1047, False, "glibc:IBM1047", ["icu:ibm-1047_P100-1995", "perl:cp1047"]),
    (1140, False, "python:cp1140", ["glibc:IBM1140", "icu:ibm-1140_P100-1997"]),
    (1141, False, "glibc:IBM1141", ["icu:ibm-1141_P100-1997"]),
    (1142, False, "glibc:IBM1142", ["icu:ibm-1142_P100-1997"]),
    (1143, False, "glibc:IBM1143", ["icu:ibm-1143_P100-1997"]),
    (1144, False, "glibc:IBM1144", ["icu:ibm-1144_P100-1997"]),
    (1145, False, "glibc:IBM1145", ["icu:ibm-1145_P100-1997"]),
    (1146, False, "glibc:IBM1146", ["icu:ibm-1146_P100-1997"]),
    (1147, False, "glibc:IBM1147", ["icu:ibm-1147_P100-1997"]),
    (1148, False, "glibc:IBM1148", ["icu:ibm-1148_P100-1997"]),
    (1149, False, "glibc:IBM1149", ["icu:ibm-1149_P100-1997"]),
    (10021, False, "perl:MacThai", []),
    (20105, False, "glibc:ANSI_X3.4-1968", ["icu:iso_646.irv:1983"]),
    (20106, False, "glibc:ISO646-DE", []),
    (20107, False, "glibc:ISO646-SE", ["glibc:ISO646-SE2"]),
    (20108, False, "glibc:ISO646-NO", ["glibc:ISO646-NO2"]),
    (20273, False, "glibc:IBM273", ["python:cp273", "icu:ibm-273_P100-1995"]),
    (20277, False, "glibc:IBM277", ["icu:ibm-277_P100-1995"]),
    (20278, False, "glibc:IBM278", ["icu:ibm-278_P100-1995"]),
    (20280, False, "glibc:IBM280", ["icu:ibm-280_P100-1995"]),
    (20284, False, "glibc:IBM284", ["icu:ibm-284_P100-1995"]),
    (20285, False, "glibc:IBM285", ["icu:ibm-285_P100-1995"]),
    (20290, False, "icu:ibm-290_P100-1995", ["glibc:IBM290"]),
    (20297, False, "glibc:IBM297", ["icu:ibm-297_P100-1995"]),
    (20420, False, "glibc:IBM420", ["icu:ibm-420_X120-1999"]),
    (20423, False, "glibc:IBM423", []),
    (20424, False, "glibc:IBM424", ["python:cp424", "icu:ibm-424_P100-1995"]),
    (20838, False, "icu:ibm-838_P100-1995", []),
    (20871, False, "glibc:IBM871", ["icu:ibm-871_P100-1995"]),
    (20880, False, "glibc:IBM880", []),
    (20905, False, "glibc:IBM905", []),
    (20924, False, "derived:1047+latin9", ["glibc:IBM1047"]),
    (21025, False, "glibc:IBM1025", ["icu:ibm-1025_P100-1995"]),
]

# Pages stored as the text of another page.
SHARED_TEXT = {20261: 28591, 20269: 28591, 51936: 936}

# (code page, source, encoder-order source, other sources compared)
DOUBLE_BYTE = [
    (932, "glibc:CP932", "glibc:CP932", ["python:cp932", "icu:ibm-943_P15A-2003"]),
    (936, "glibc:CP936", "glibc:CP936", ["python:gbk", "icu:windows-936-2000"]),
    (949, "python:cp949", "python:cp949", ["glibc:CP949", "icu:windows-949-2000"]),
    (950, "python:cp950", "icu:windows-950-2000", ["glibc:BIG5", "icu:windows-950-2000"]),
    (1361, "python:johab", "python:johab", ["glibc:JOHAB"]),
    (51932, "glibc:EUC-JP-MS", "glibc:EUC-JP-MS", ["python:euc_jp", "icu:ibm-33722_P12A_P12A-2009_U2"]),
    (51949, "derived:949-euc", "python:cp949", ["python:euc_kr", "glibc:EUC-KR", "icu:ibm-970_P110_P110-2006_U2"]),
]

MAC_JAPANESE = "perl:MacJapanese"

# User-defined (EUDC) ranges, each a list of (first lead, last lead, trail ranges) in the order in
# which they take the Private Use Area from U+E000 on.
EUDC = {
    932: [(0xF0, 0xF9, [(0x40, 0x7E), (0x80, 0xFC)])],
    936: [
        (0xAA, 0xAF, [(0xA1, 0xFE)]),
        (0xF8, 0xFE, [(0xA1, 0xFE)]),
        (0xA1, 0xA7, [(0x40, 0x7E), (0x80, 0xA0)]),
    ],
    949: [(0xC9, 0xC9, [(0xA1, 0xFE)]), (0xFE, 0xFE, [(0xA1, 0xFE)])],
    950: [
        (0xFA, 0xFE, [(0x40, 0x7E), (0xA1, 0xFE)]),
        (0x8E, 0xA0, [(0x40, 0x7E), (0xA1, 0xFE)]),
        (0x81, 0x8D, [(0x40, 0x7E), (0xA1, 0xFE)]),
        (0xC6, 0xC6, [(0xA1, 0xFE)]),
        (0xC7, 0xC8, [(0x40, 0x7E), (0xA1, 0xFE)]),
    ],
}
EUDC_LAST_UNIT = {932: 0xE757, 936: 0xE765, 949: 0xE0BB, 950: 0xF848}

# The user-defined rows of the EUC-JP source (F5A1-FEFE); 51932 carries no private-use mapping.
EUCJP_USER_ROWS = (0xF5, 0xFE)


def eudc_pairs(cp):
    pairs = []
    unit = 0xE000
    for first, last, trails in EUDC[cp]:
        for lead in range(first, last + 1):
            for lo, hi in trails:
                for trail in range(lo, hi + 1):
                    pairs.append((lead * 256 + trail, unit))
                    unit += 1
    assert unit - 1 == EUDC_LAST_UNIT[cp], (cp, hex(unit - 1))
    return pairs


class Page:
    """One page's pairs: decode (code -> unit), the preferred code of every unit with several
    codes, and one-way pairs (unit -> code) that only the encoder uses."""

    def __init__(self, cp, pass_ascii, dbcs):
        self.cp = cp
        self.pass_ascii = pass_ascii
        self.dbcs = dbcs
        self.decode = {}
        self.preferred = {}
        self.one_way = {}
        self.source = ""
        self.notes = []
        self.summary = []  # "<other source> <codes that differ>" per compared source

    def stored_decode(self):
        """The decode pairs that go into the table: with passAscii, bytes 0x01-0x7F are the
        identity and never stored."""
        return {c: u for c, u in self.decode.items() if not (self.pass_ascii and c < 0x80)}


def load_page(cp, pass_ascii, dbcs, source_id, order_id=None):
    page = Page(cp, pass_ascii, dbcs)
    page.source = source_id
    src = sources.open_source(source_id, dbcs)
    page.decode = sources.decode_map(src, dbcs)
    order = src if order_id in (None, source_id) else sources.open_source(order_id, dbcs)
    choose_preferred(page, order)
    return page


def choose_preferred(page, encoder):
    by_unit = {}
    for code, unit in page.decode.items():
        by_unit.setdefault(unit, []).append(code)
    page.preferred = {}
    for unit, codes in by_unit.items():
        if len(codes) < 2:
            continue
        # Python's single-byte codecs keep whichever duplicate comes last, an accident of their
        # tables; there the lowest byte wins (875: U+001A -> 3F, the EBCDIC SUB).
        arbitrary = isinstance(encoder, sources.PythonSource) and not page.dbcs
        choice = None if arbitrary else sources.code_of(encoder.encode(chr(unit)))
        page.preferred[unit] = choice if choice in codes else min(codes)


def add_one_way(page, encoder):
    """Characters the source's encoder maps onto a code that decodes to another character."""
    known = set(page.decode.values())
    for u in range(0x80, 0x10000):
        if 0xD800 <= u < 0xE000 or u in known:
            continue
        code = sources.code_of(encoder.encode(chr(u)))
        if code is not None and code in page.decode and not (page.pass_ascii and code < 0x80):
            page.one_way[u] = code


def ordered_pairs(page):
    """(code, unit) in table order: preferred pairs, then the other codes of units with several,
    then the one-way pairs; single bytes (part A) before pairs (part B)."""
    stored = page.stored_decode()
    first, rest = [], []
    for code in sorted(stored):
        unit = stored[code]
        if unit in page.preferred and page.preferred[unit] != code:
            rest.append((code, unit))
        else:
            first.append((code, unit))
    one_way = sorted((code, unit) for unit, code in page.one_way.items())
    ordered = first + rest + one_way
    part_a = [p for p in ordered if p[0] < 0x100]
    part_b = [p for p in ordered if p[0] >= 0x100]
    return part_a, part_b


def delta_table(page):
    part_a, part_b = ordered_pairs(page)
    out = bytearray(b"a" if page.pass_ascii else b"x")
    out += b"u"
    prev_code = prev_unit = 0
    for code, unit in part_a:
        delta = (code - prev_code) & 0xFF
        assert delta != 0, (page.cp, hex(code))
        out += struct.pack("<BH", delta, (unit - prev_unit) & 0xFFFF)
        prev_code, prev_unit = code, unit
    out += b"\0"
    prev_code = prev_unit = 0
    for code, unit in part_b:
        delta = (code - prev_code) & 0xFFFF
        assert delta != 0, (page.cp, hex(code))
        out += struct.pack("<HH", delta, (unit - prev_unit) & 0xFFFF)
        prev_code, prev_unit = code, unit
    out += b"\0\0"
    return bytes(out)


def patch_table(removals, singles, doubles):
    out = bytearray(b"ad")
    for unit in removals:
        out += struct.pack("<H", unit)
    out += b"\0\0"
    for code, unit in singles:
        out += struct.pack("<BH", code, unit)
    out += b"\0"
    for code, unit in doubles:
        out += bytes([code >> 8, code & 0xFF]) + struct.pack("<H", unit)
    out += b"\0\0"
    return bytes(out)


def stored_text(raw, compressed=True):
    if not compressed:
        return "x" + base64.b64encode(raw).decode()
    container = struct.pack("<II", 0xB394A7E1, len(raw)) + bz2.compress(raw, 3)
    return "c" + base64.b64encode(container).decode()


def build_single_byte(cp, pass_ascii, source_id):
    if source_id == "derived:1047+latin9":
        page = load_page(cp, pass_ascii, False, "glibc:IBM1047")
        latin1 = bytes(range(0xA0, 0x100)).decode("latin_1")
        latin9 = bytes(range(0xA0, 0x100)).decode("iso8859_15")
        swap = {ord(a): ord(b) for a, b in zip(latin1, latin9) if a != b}
        page.decode = {c: swap.get(u, u) for c, u in page.decode.items()}
        page.source = "glibc:IBM1047 with the eight ISO-8859-15 replacements"
        choose_preferred(page, sources.open_source("glibc:IBM1047"))
        return page
    return load_page(cp, pass_ascii, False, source_id)


def apply_eudc(page):
    pairs = eudc_pairs(page.cp)
    codes = {c for c, _ in pairs}
    units = {u for _, u in pairs}
    displaced = {c: u for c, u in page.decode.items() if c in codes and u not in units}
    page.decode = {c: u for c, u in page.decode.items() if c not in codes and u not in units}
    page.decode.update(pairs)
    page.one_way = {u: c for u, c in page.one_way.items() if c not in codes and u not in units}
    if displaced:
        page.notes.append(
            "user-defined range overrides %d source characters, e.g. %s"
            % (len(displaced), ", ".join("%04X->U+%04X" % kv for kv in sorted(displaced.items())[:6]))
        )


def build_double_byte(cp, source_id, order_id):
    if source_id == "derived:949-euc":
        # EUC-KR is the KS X 1001 part of 949: both bytes A1-FE, nothing else above ASCII.
        page = load_page(cp, True, True, "python:cp949")
        page.decode = {
            c: u for c, u in page.decode.items()
            if c < 0x80 or (0xA1 <= c >> 8 <= 0xFE and 0xA1 <= (c & 0xFF) <= 0xFE)
        }
        page.source = "python:cp949, codes with both bytes in A1-FE"
        choose_preferred(page, sources.open_source(order_id, True))
        return page
    page = load_page(cp, True, True, source_id, order_id)
    if cp == 51932:
        page.decode = {
            c: u for c, u in page.decode.items()
            if not EUCJP_USER_ROWS[0] <= (c >> 8) <= EUCJP_USER_ROWS[1]
        }
    # One-way pairs come from the table's own source; the order of duplicates may come from
    # another (ICU's dump of the Windows page for 950).
    add_one_way(page, sources.open_source(source_id, True))
    if cp in EUDC:
        apply_eudc(page)
    choose_preferred(page, sources.open_source(order_id, True))
    return page


def from_unicode_of(page):
    """unit -> code as the from-Unicode map answers it (first record wins)."""
    result = {}
    for code, unit in ordered_pairs(page)[0] + ordered_pairs(page)[1]:
        result.setdefault(unit, code)
    for c in range(1, 0x80):
        if page.pass_ascii:
            result[c] = c
    return result


def build_mac_japanese_patch(page932):
    """The 10001 patch over the 932 table: Mac Japanese characters that round-trip there and
    differ from 932 are set to their Mac code; 932 characters displaced from those codes are
    removed unless the Mac table places them elsewhere. 932's extensions that Mac Japanese lacks
    stay."""
    mac = sources.open_source(MAC_JAPANESE, True)
    mac_decode = sources.decode_map(mac, True)
    set_pairs = {}
    for code, unit in sorted(mac_decode.items()):
        if unit < 0x80 or sources.code_of(mac.encode(chr(unit))) != code:
            continue
        if page932.decode.get(code) != unit:
            set_pairs[unit] = code
    enc932 = from_unicode_of(page932)
    removals = []
    for code, unit in sorted(page932.decode.items()):
        if code in mac_decode and mac_decode[code] == unit:
            continue
        changed = code in set_pairs.values() or (code < 0x100 and code >= 0x80)
        if changed and unit not in set_pairs and enc932.get(unit) == code and unit >= 0x80:
            removals.append(unit)
    singles = sorted((c, u) for u, c in set_pairs.items() if c < 0x100)
    doubles = sorted((c, u) for u, c in set_pairs.items() if c >= 0x100)
    return sorted(set(removals)), singles, doubles, mac_decode


def compare(page, source_id):
    try:
        other = sources.decode_map(sources.open_source(source_id, page.dbcs), page.dbcs)
    except (ValueError, OSError, subprocess_error()) as e:
        page.summary.append("%s n/a" % source_id)
        return "%s: not available (%s)" % (source_id, e)
    ours = page.decode
    lines = []
    diffs = []
    for code in sorted(set(ours) | set(other)):
        if page.pass_ascii and code < 0x80 and other.get(code, code) == code:
            continue
        a, b = ours.get(code), other.get(code)
        if a != b:
            diffs.append((code, a, b))
    page.summary.append("%s %d" % (source_id, len(diffs)))
    if not diffs:
        return "%s: agrees on every code" % source_id
    fmt = lambda v: "-" if v is None else "U+%04X" % v  # noqa: E731
    width = 4 if page.dbcs else 2
    lines.append("%s: %d codes differ (ours / theirs)" % (source_id, len(diffs)))
    shown = ", ".join("%0*X %s/%s" % (width, c, fmt(a), fmt(b)) for c, a, b in diffs[:MAX_EXAMPLES])
    lines.append("  " + shown + (" ..." if len(diffs) > MAX_EXAMPLES else ""))
    return "\n".join(lines)


def subprocess_error():
    import subprocess

    return subprocess.CalledProcessError


def cpp_string_lines(text, width=90):
    return ['    "%s"' % text[i : i + width] for i in range(0, len(text), width)]


def emit_cpp(entries, patch_text):
    out = [
        "// Generated by tools/codepages/generate.py from the mapping sources listed in",
        "// tools/codepages/SOURCES.md. Do not edit; change the generator and run it again.",
        '#include <varnock/text/CodePageData.h>',
        "",
        "namespace varnock {",
        "",
        "namespace {",
        "",
    ]
    for cp, text, pieced in entries:
        if pieced:
            pieces = [text[i : i + PIECE_LENGTH] for i in range(0, len(text), PIECE_LENGTH)]
            out.append("const char* const kPieces%d[] = {" % cp)
            for piece in pieces:
                out.extend(cpp_string_lines(piece))
                out[-1] += ","
            out.append("};")
        else:
            out.append("const char* const kPieces%d[] = {" % cp)
            out.extend(cpp_string_lines(text))
            out[-1] += ","
            out.append("};")
        out.append("")
    out.append("const char* const kPatch10001[] = {")
    out.extend(cpp_string_lines(patch_text))
    out[-1] += ","
    out.append("};")
    out.append("")
    out.append("const CodePageStoredText kTexts[] = {")
    for cp, _, _ in entries:
        out.append("    {%d, kPieces%d, sizeof(kPieces%d) / sizeof(kPieces%d[0])}," % (cp, cp, cp, cp))
    out.append("};")
    out.append("")
    out.append("const CodePageStoredText kPatchText = {10001, kPatch10001, 1};")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("const CodePageStoredText* storedTextOf(int codePage)")
    out.append("{")
    out.append("    for (const CodePageStoredText& t : kTexts)")
    out.append("        if (t.codePage == codePage) return &t;")
    out.append("    return nullptr;")
    out.append("}")
    out.append("")
    out.append("const CodePageStoredText* storedPatchText10001()")
    out.append("{")
    out.append("    return &kPatchText;")
    out.append("}")
    out.append("")
    out.append("} // namespace varnock")
    out.append("")
    with open(OUT_CPP, "w") as f:
        f.write("\n".join(out))


# Why each page's source was chosen (the page, or the source kind, decides).
REASONS = {
    "python": "Python's codec of the same page (built from the published mapping table)",
    "glibc": "glibc iconv's table of the same IBM page",
    "icu": "ICU's IBM table",
    "perl": "Perl's Encode is the only source of this page on the machine",
}
PAGE_REASONS = {
    708: "no local table of the DOS/Windows ASMO-708 variant; ISO-8859-6, which every local "
         "source also gives for the name ASMO-708",
    10007: "glibc's CP10007 is the Windows vendor's own Mac Cyrillic table (cent sign at A2, "
           "currency sign at FF); Python's is a newer Apple table",
    10017: "glibc MAC-UK: Python lacks Mac Ukrainian and Perl's table is broken (every byte above 7F decodes to U+FFFD)",
    20105: "the IRV of IA5 as every local source gives it (ASCII); no local table has the "
           "1983 IRV variants",
    20106: "glibc ISO646-DE (DIN 66003); no other local source",
    20107: "glibc ISO646-SE (SEN 850200 B); no other local source",
    20108: "glibc ISO646-NO (NS 4551-1); no other local source",
    20290: "ICU: glibc maps the single-byte katakana to full-width forms, ICU to the half-width "
           "forms that single-byte katakana take everywhere else (932 A1-DF)",
    20838: "ICU is the only local source of IBM 838",
    20924: "derived: glibc IBM1047 with the eight characters that Latin-9 replaces in Latin-1 "
           "(no local source has IBM 924, the Latin-9 form of 1047)",
    37: "Python's cp037 is the Windows vendor's published EBCDIC table (agrees with glibc and ICU)",
    500: "Python's cp500 is the Windows vendor's published EBCDIC table",
    875: "Python's cp875 is the Windows vendor's published EBCDIC table (glibc differs at 3 codes)",
    1026: "Python's cp1026 is the Windows vendor's published EBCDIC table (glibc differs at 2 codes)",
    1140: "Python's cp1140 (cp037 with the euro); agrees with glibc and ICU",
    932: "glibc CP932: same characters as Python's cp932, and its encoder prefers the IBM "
         "extension codes (FAxx) for characters with two codes, as Windows does; Python prefers "
         "the NEC-selected codes (EDxx/EExx)",
    936: "glibc CP936: GBK with 0x80 = euro (Python's gbk lacks 0x80)",
    949: "Python's cp949 (Unified Hangul Code); agrees with ICU's dump of the Windows page",
    950: "Python's cp950; apart from the user-defined range it agrees with ICU's dump of the "
         "Windows page, whose encoder order (box drawing at F9F9-F9FE) is taken",
    1361: "Python's johab (glibc's has no lone-jamo codes and reads 5C as the won sign)",
    51932: "glibc EUC-JP-MS (the Windows vendor's EUC-JP: NEC row 13, the vendor's JIS X 0208 "
           "variants), its 1- and 2-byte codes without the user-defined rows F5-FE; 3-byte JIS X "
           "0212 codes do not fit the 2-byte tables",
    51949: "derived: Python's cp949 restricted to codes with both bytes in A1-FE (KS X 1001), "
           "so that 949 and 51949 agree; Python's euc_kr lacks A4D4 (Hangul filler)",
    10001: "derived by design: 932 plus a patch computed from Perl's MacJapanese",
    20261: "derived by design: the text of 28591",
    20269: "derived by design: the text of 28591",
    51936: "shares the text of 936",
    20127: "written by the generator: one record, U+00A0 -> 0x20",
}


def write_sources(pages):
    rows = ["| Page | Source | Reason |", "|---|---|---|"]
    for cp in sorted(list(pages) + list(SHARED_TEXT) + [10001, 20127]):
        if cp in pages:
            src = pages[cp][0].source
        elif cp in SHARED_TEXT:
            src = "text of %d" % SHARED_TEXT[cp]
        elif cp == 10001:
            src = "932 + patch from " + MAC_JAPANESE
        else:
            src = "generator"
        reason = PAGE_REASONS.get(cp) or REASONS.get(src.split(":")[0], "")
        rows.append("| %d | %s | %s |" % (cp, src, reason))
    with open(OUT_SOURCES, "w") as f:
        f.write(SOURCES_HEAD + "\n".join(rows) + "\n")


SOURCES_HEAD = """# Sources of the conversion tables

generate.py builds every table from mapping data installed on this machine; nothing is
downloaded. Sources, in order of preference for a page:

1. Python's codecs where Python carries the vendor's published table of the same page (the
   Windows, DOS, ISO-8859, KOI8 and most Mac pages, and the four vendor EBCDIC tables).
2. glibc iconv (through ctypes) for the IBM EBCDIC pages and where its table is the vendor's:
   CP932 (for the encoder's choice between duplicate codes), CP936 (0x80 = euro), CP10007,
   EUC-JP-MS.
3. ICU 72 (through ctypes) where it is the only source or clearly the better one (838, 290).
4. Perl's Encode for the three Mac pages no other source has (Hebrew, Thai; Mac Japanese for
   the 10001 patch).

Rules applied to every page:

- Only codes that decode to exactly one UTF-16 unit (BMP, not a surrogate) are taken.
- Pages that pass ASCII through store only 0x80-0xFF (and pairs); 0x01-0x7F are ASCII.
- Single-byte tables hold one record per byte, no one-way (best-fit) pairs, so that they stay
  within 128 or 255 records.
- Double-byte tables list, for a character with several codes, the code the source's encoder
  chooses first, then the others; after them come the source encoder's one-way pairs (a
  character that encodes to a code which decodes to another character, e.g. 932 U+301C ->
  8160), which only the from-Unicode side uses.
- User-defined ranges (EUDC) of 932, 936, 949 and 950: each maps linearly onto the Private Use
  Area from U+E000 in the Windows order, in both directions, whatever the source has there:
  932 F040-F9FC -> U+E000-E757; 936 AAA1-AFFE, F8A1-FEFE, A140-A7A0 -> U+E000-E765; 949
  C9A1-C9FE, FEA1-FEFE -> U+E000-E0BB; 950 FA40-FEFE, 8E40-A0FE, 8140-8DFE, C6A1-C8FE ->
  U+E000-F848. ICU's dumps of the Windows 949 and 950 pages agree code for code. No other page
  gets a private-use mapping (51932 drops the user-defined rows of its source).

REPORT.md lists, per page, where the other local sources disagree with the table.

"""


def main():
    entries = []
    report = [
        "# Where the mapping sources disagree",
        "",
        "Generated by generate.py. For every stored page: the source used, what the generator",
        "changed, and every other local source of the same page compared code by code on the",
        "to-Unicode side (\"-\" = undefined). Bytes 0x01-0x7F of pages that pass ASCII through are",
        "left out where the other source maps them to themselves.",
        "",
    ]
    pages = {}
    for cp, pass_ascii, source_id, others in SINGLE_BYTE:
        page = build_single_byte(cp, pass_ascii, source_id)
        pages[cp] = (page, others)
    for cp, source_id, order_id, others in DOUBLE_BYTE:
        page = build_double_byte(cp, source_id, order_id)
        page.others = others
        pages[cp] = (page, others)

    for cp in sorted(pages):
        page, others = pages[cp]
        raw = delta_table(page)
        if not page.dbcs:
            # One record per byte: at most 128 (bytes 80-FF) or 255 (01-FF) records.
            assert len(raw) <= (389 if page.pass_ascii else 770), (cp, len(raw))
        entries.append((cp, stored_text(raw), page.dbcs))
        report.append("## %d" % cp)
        report.append("")
        report.append("Source %s; %d decode pairs stored, %d characters with several codes, "
                      "%d one-way pairs; table %d bytes."
                      % (page.source, len(page.stored_decode()), len(page.preferred),
                         len(page.one_way), len(raw)))
        for note in page.notes:
            report.append("- " + note)
        for source_id in others:
            report.append("")
            report.append("```")
            report.append(compare(page, source_id))
            report.append("```")
        report.append("")

    # 20127 is stored plain: one record, U+00A0 -> 0x20.
    raw20127 = b"au" + struct.pack("<BH", 0x20, 0x00A0) + b"\0" + b"\0\0"
    entries.append((20127, stored_text(raw20127, compressed=False), False))

    removals, singles, doubles, mac_decode = build_mac_japanese_patch(pages[932][0])
    patch = patch_table(removals, singles, doubles)
    patch_text = stored_text(patch)
    report.append("## 10001")
    report.append("")
    report.append(
        "The 932 table and a patch from %s: %d removals, %d single-byte and %d double-byte "
        "records (%s)." % (MAC_JAPANESE, len(removals), len(singles), len(doubles),
                            ", ".join("U+%04X" % u for u in removals[:20]))
    )
    report.append("")
    for cp, target in SHARED_TEXT.items():
        report.append("## %d\n\nStored as the text of %d.\n" % (cp, target))

    summary = ["| Page | Source | Codes that differ, per other source |", "|---|---|---|"]
    for cp in sorted(pages):
        page = pages[cp][0]
        summary.append("| %d | %s | %s |" % (cp, page.source, ", ".join(page.summary) or "none on the machine"))
    report[7:7] = ["## Summary", ""] + summary + [""]

    entries.sort()
    emit_cpp(entries, patch_text)
    write_sources(pages)
    with open(OUT_REPORT, "w") as f:
        f.write("\n".join(report) + "\n")
    print("wrote %d stored texts + the 10001 patch" % len(entries))


if __name__ == "__main__":
    main()
