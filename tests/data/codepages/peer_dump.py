#!/usr/bin/env python3
"""Dumps the to-Unicode mappings of independent converters for the table-driven code pages.

    python3 peer_dump.py OUTDIR [CODEPAGE ...]

For each page (all of them when none are named) writes OUTDIR/<page>.map: a first line
"# <peer>", then one line "<code> <unit>" (hexadecimal) for every byte 01-FF and, on double-byte
pages, every pair lead+trail (lead not a character by itself, trail 01-FF) that the peer decodes
to exactly one UTF-16 unit. OUTDIR/<page>.enc holds the encoder's side: "<unit> <code>" for
every unit of the .map file that the peer encodes to one or two bytes (its preferred code where
a unit has several). One process answers every page: glibc iconv and ICU are called
through ctypes, Perl's Encode through one batched process per page.
"""

import ctypes
import ctypes.util
import os
import subprocess
import sys

# The one ICU loader of the repository, shared with the table generator.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "codepages"))
from icu_library import icu_function  # noqa: E402

PEERS = {
    37: "icu:ibm-37_P100-1995", 437: "glibc:IBM437", 500: "icu:ibm-500_P100-1995",
    708: "glibc:ASMO-708", 720: "icu:ibm-720_P100-1997", 737: "glibc:CP737", 775: "glibc:CP775",
    850: "glibc:IBM850", 852: "glibc:IBM852", 855: "glibc:IBM855", 857: "glibc:IBM857",
    858: "glibc:IBM858", 860: "glibc:IBM860", 861: "glibc:IBM861", 862: "glibc:IBM862",
    863: "glibc:IBM863", 864: "glibc:IBM864", 865: "glibc:IBM865", 866: "glibc:IBM866",
    869: "glibc:IBM869", 870: "icu:ibm-870_P100-1995", 874: "icu:windows-874-2000",
    875: "icu:ibm-875_P100-1995", 932: "python:cp932", 936: "icu:windows-936-2000",
    949: "icu:windows-949-2000", 950: "icu:windows-950-2000", 1026: "icu:ibm-1026_P100-1995",
    1047: "icu:ibm-1047_P100-1995", 1140: "icu:ibm-1140_P100-1997", 1141: "icu:ibm-1141_P100-1997",
    1142: "icu:ibm-1142_P100-1997", 1143: "icu:ibm-1143_P100-1997", 1144: "icu:ibm-1144_P100-1997",
    1145: "icu:ibm-1145_P100-1997", 1146: "icu:ibm-1146_P100-1997", 1147: "icu:ibm-1147_P100-1997",
    1148: "icu:ibm-1148_P100-1997", 1149: "icu:ibm-1149_P100-1997", 1250: "glibc:CP1250",
    1251: "glibc:CP1251", 1252: "glibc:CP1252", 1253: "glibc:CP1253", 1254: "glibc:CP1254",
    1255: "glibc:CP1255", 1256: "glibc:CP1256", 1257: "glibc:CP1257", 1258: "glibc:CP1258",
    1361: "glibc:JOHAB", 10000: "icu:macos-0_2-10.2", 10001: "perl:MacJapanese",
    10004: "perl:MacArabic", 10005: "perl:MacHebrew", 10006: "icu:macos-6_2-10.4",
    10007: "python:mac_cyrillic", 10010: "perl:MacRomanian", 10017: "icu:x-MacUkraine",
    10021: "perl:MacThai", 10029: "glibc:MAC-CENTRALEUROPE", 10079: "perl:MacIcelandic",
    10081: "icu:macos-35-10.2", 10082: "perl:MacCroatian", 20105: "glibc:ANSI_X3.4-1968",
    20106: "glibc:ISO646-DE", 20107: "glibc:ISO646-SE", 20108: "glibc:ISO646-NO",
    20127: "glibc:ANSI_X3.4-1968", 20261: "glibc:ISO-8859-1", 20269: "glibc:ISO-8859-1",
    20273: "icu:ibm-273_P100-1995", 20277: "icu:ibm-277_P100-1995", 20278: "icu:ibm-278_P100-1995",
    20280: "icu:ibm-280_P100-1995", 20284: "icu:ibm-284_P100-1995", 20285: "icu:ibm-285_P100-1995",
    20290: "glibc:IBM290", 20297: "icu:ibm-297_P100-1995", 20420: "icu:ibm-420_X120-1999",
    20423: "glibc:IBM423", 20424: "icu:ibm-424_P100-1995", 20838: "icu:ibm-838_P100-1995",
    20866: "glibc:KOI8-R", 20871: "icu:ibm-871_P100-1995", 20880: "glibc:IBM880",
    20905: "glibc:IBM905", 20924: "glibc:IBM1047", 21025: "icu:ibm-1025_P100-1995",
    21866: "glibc:KOI8-U", 28591: "glibc:ISO-8859-1", 28592: "glibc:ISO-8859-2",
    28593: "glibc:ISO-8859-3", 28594: "glibc:ISO-8859-4", 28595: "glibc:ISO-8859-5",
    28596: "glibc:ISO-8859-6", 28597: "glibc:ISO-8859-7", 28598: "glibc:ISO-8859-8",
    28599: "glibc:ISO-8859-9", 28603: "glibc:ISO-8859-13", 28605: "glibc:ISO-8859-15",
    38598: "glibc:ISO-8859-8", 51932: "python:euc_jp", 51936: "icu:windows-936-2000",
    51949: "glibc:EUC-KR",
}
DOUBLE_BYTE = {932, 936, 949, 950, 1361, 10001, 51932, 51936, 51949}


class Python:
    def __init__(self, codec):
        self.codec = codec

    def decode(self, data):
        try:
            return data.decode(self.codec)
        except UnicodeDecodeError:
            return None

    def encode(self, text):
        try:
            return text.encode(self.codec)
        except UnicodeEncodeError:
            return None


class Glibc:
    def __init__(self, charset):
        libc = ctypes.CDLL(ctypes.util.find_library("c"))
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv.restype = ctypes.c_size_t
        libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.lib = libc
        self.cd = libc.iconv_open(b"UTF-16LE", charset.encode())
        self.cd_enc = libc.iconv_open(charset.encode(), b"UTF-16LE")
        if ctypes.c_void_p(-1).value in (self.cd, self.cd_enc) or None in (self.cd, self.cd_enc):
            raise SystemExit("glibc iconv lacks " + charset)

    def decode(self, data):
        out = self.run(self.cd, data)
        return None if out is None else out.decode("utf-16-le", "surrogatepass")

    def encode(self, text):
        return self.run(self.cd_enc, text.encode("utf-16-le", "surrogatepass"))

    def run(self, cd, data):
        lib, fail = self.lib, ctypes.c_size_t(-1).value
        lib.iconv(cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(32)
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft, outleft = ctypes.c_size_t(len(data)), ctypes.c_size_t(32)
        args = (ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr), ctypes.byref(outleft))
        if lib.iconv(cd, *args) == fail or inleft.value:
            return None
        if lib.iconv(cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft)) == fail:
            return None
        return outbuf.raw[: 32 - outleft.value]


class Icu:
    def __init__(self, converter):
        open_ = icu_function("ucnv_open")
        open_.restype = ctypes.c_void_p
        err = ctypes.c_int(0)
        self.cnv = ctypes.c_void_p(open_(converter.encode(), ctypes.byref(err)))
        if err.value > 0:
            raise SystemExit("ICU lacks " + converter)
        stop = ctypes.cast(icu_function("UCNV_TO_U_CALLBACK_STOP"), ctypes.c_void_p)
        icu_function("ucnv_setToUCallBack")(self.cnv, stop, None, None, None, ctypes.byref(err))
        stop = ctypes.cast(icu_function("UCNV_FROM_U_CALLBACK_STOP"), ctypes.c_void_p)
        icu_function("ucnv_setFromUCallBack")(self.cnv, stop, None, None, None, ctypes.byref(err))
        self.to_u = icu_function("ucnv_toUChars")
        self.to_u.restype = ctypes.c_int32
        self.from_u = icu_function("ucnv_fromUChars")
        self.from_u.restype = ctypes.c_int32

    def decode(self, data):
        dest = (ctypes.c_uint16 * 16)()
        err = ctypes.c_int(0)
        n = self.to_u(self.cnv, dest, 16, data, len(data), ctypes.byref(err))
        return None if err.value > 0 else bytes(dest)[: 2 * n].decode("utf-16-le", "surrogatepass")

    def encode(self, text):
        src = (ctypes.c_uint16 * 1)(ord(text))
        dest = ctypes.create_string_buffer(16)
        err = ctypes.c_int(0)
        n = self.from_u(self.cnv, dest, 16, src, 1, ctypes.byref(err))
        return None if err.value > 0 else dest.raw[:n]


PERL = r"""
use Encode; my $e = find_encoding($ARGV[0]) or die; my $dbcs = $ARGV[1]; my @leads;
sub one { my $o = shift; my $s = $e->decode($o, Encode::FB_QUIET);
          return (length($o) == 0 && length($s) == 1) ? sprintf("%04X", ord $s) : ""; }
for my $b (1..255) { my $u = one(chr $b);
    if ($u ne "") { printf "%02X %s\n", $b, $u } elsif ($dbcs && $b >= 0x81) { push @leads, $b } }
for my $l (@leads) { for my $t (1..255) { my $u = one(chr($l) . chr($t));
    printf "%02X%02X %s\n", $l, $t, $u if $u ne "" } }
"""

PERL_ENCODE = r"""
use Encode; my $e = find_encoding(shift @ARGV) or die;
while (my $line = <STDIN>) { chomp $line; my $c = chr(hex $line); my $o = $e->encode($c, Encode::FB_QUIET);
    printf "%s %s\n", $line, uc unpack("H*", $o) if length($c) == 0 && length($o) && length($o) <= 2 }
"""


def dump(page, out_dir):
    source_id = PEERS[page]
    kind, _, name = source_id.partition(":")
    dbcs = page in DOUBLE_BYTE
    lines = ["# " + source_id]
    if kind == "perl":
        text = subprocess.run(["perl", "-e", PERL, name, "1" if dbcs else "0"],
                              check=True, capture_output=True).stdout.decode()
        lines += text.splitlines()
    else:
        peer = {"python": Python, "glibc": Glibc, "icu": Icu}[kind](name)
        leads = []
        for b in range(1, 256):
            s = peer.decode(bytes([b]))
            if s is not None and len(s) == 1:
                lines.append("%02X %04X" % (b, ord(s)))
            elif dbcs and b >= 0x81 and s is None:
                leads.append(b)
        for lead in leads:
            for trail in range(1, 256):
                s = peer.decode(bytes([lead, trail]))
                if s is not None and len(s) == 1 and ord(s) < 0x10000:
                    lines.append("%02X%02X %04X" % (lead, trail, ord(s)))
    with open(os.path.join(out_dir, "%d.map" % page), "w") as f:
        f.write("\n".join(lines) + "\n")

    units = sorted({line.split()[1] for line in lines[1:]})
    if kind == "perl":
        enc = subprocess.run(["perl", "-e", PERL_ENCODE, name], input="\n".join(units).encode(),
                             check=True, capture_output=True).stdout.decode().splitlines()
    else:
        enc = []
        for unit in units:
            code = peer.encode(chr(int(unit, 16)))
            if code and len(code) <= 2:
                enc.append("%s %s" % (unit, code.hex().upper()))
    with open(os.path.join(out_dir, "%d.enc" % page), "w") as f:
        f.write("# " + source_id + "\n" + "\n".join(enc) + "\n")


def main():
    out_dir = sys.argv[1]
    pages = [int(a) for a in sys.argv[2:]] or sorted(PEERS)
    for page in pages:
        dump(page, out_dir)


if __name__ == "__main__":
    main()
