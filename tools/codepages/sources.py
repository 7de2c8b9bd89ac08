"""Readers for the mapping sources installed on this machine.

Each source answers two questions for one character set: what a byte sequence decodes to
(decode) and which bytes one character encodes to (encode); both give None when the source
refuses. Python's codecs are used directly, glibc iconv and ICU through ctypes (one call per
question, no process per byte), and Perl's Encode through one batched process per charset.
"""

import ctypes
import ctypes.util
import subprocess

from icu_library import icu_function


class PythonSource:
    def __init__(self, codec):
        self.name = "python:" + codec
        self.codec = codec

    def decode(self, data):
        try:
            return data.decode(self.codec)
        except (UnicodeDecodeError, LookupError):
            return None

    def encode(self, text):
        try:
            return text.encode(self.codec)
        except (UnicodeEncodeError, LookupError):
            return None


class GlibcSource:
    _libc = None

    def __init__(self, charset):
        self.name = "glibc:" + charset
        if GlibcSource._libc is None:
            libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
            libc.iconv_open.restype = ctypes.c_void_p
            libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
            libc.iconv.restype = ctypes.c_size_t
            libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
            GlibcSource._libc = libc
        lib = GlibcSource._libc
        self._dec = lib.iconv_open(b"UTF-16LE", charset.encode())
        self._enc = lib.iconv_open(charset.encode(), b"UTF-16LE")
        if self._dec in (None, ctypes.c_void_p(-1).value) or self._enc in (
            None,
            ctypes.c_void_p(-1).value,
        ):
            raise ValueError("glibc iconv does not know " + charset)

    def _run(self, cd, data):
        lib = GlibcSource._libc
        lib.iconv(cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        r = lib.iconv(
            cd, ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr), ctypes.byref(outleft)
        )
        if r == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        r = lib.iconv(cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value:
            return None
        return outbuf.raw[: 64 - outleft.value]

    def decode(self, data):
        out = self._run(self._dec, data)
        return None if out is None else out.decode("utf-16-le", "surrogatepass")

    def encode(self, text):
        return self._run(self._enc, text.encode("utf-16-le", "surrogatepass"))


class IcuSource:
    def __init__(self, converter):
        self.name = "icu:" + converter
        self._toU = icu_function("ucnv_toUChars")
        self._toU.restype = ctypes.c_int32
        self._fromU = icu_function("ucnv_fromUChars")
        self._fromU.restype = ctypes.c_int32
        open_ = icu_function("ucnv_open")
        open_.restype = ctypes.c_void_p
        err = ctypes.c_int(0)
        self._cnv = open_(converter.encode(), ctypes.byref(err))
        if err.value > 0 or not self._cnv:
            raise ValueError("ICU does not know " + converter)
        self._cnv = ctypes.c_void_p(self._cnv)
        stop_to = ctypes.cast(icu_function("UCNV_TO_U_CALLBACK_STOP"), ctypes.c_void_p)
        stop_from = ctypes.cast(icu_function("UCNV_FROM_U_CALLBACK_STOP"), ctypes.c_void_p)
        for setter, fn in (("ucnv_setToUCallBack", stop_to), ("ucnv_setFromUCallBack", stop_from)):
            icu_function(setter)(self._cnv, fn, None, None, None, ctypes.byref(err))

    def decode(self, data):
        dest = (ctypes.c_uint16 * 16)()
        err = ctypes.c_int(0)
        n = self._toU(self._cnv, dest, 16, data, len(data), ctypes.byref(err))
        if err.value > 0:
            return None
        return bytes(dest)[: 2 * n].decode("utf-16-le", "surrogatepass")

    def encode(self, text):
        units = text.encode("utf-16-le", "surrogatepass")
        src = (ctypes.c_uint16 * (len(units) // 2)).from_buffer_copy(units)
        dest = ctypes.create_string_buffer(16)
        err = ctypes.c_int(0)
        n = self._fromU(self._cnv, dest, 16, src, len(units) // 2, ctypes.byref(err))
        if err.value > 0:
            return None
        return dest.raw[:n]


_PERL_DUMP = r"""
use strict; use Encode;
my ($name, $dbcs) = @ARGV;
my $e = find_encoding($name) or die "no $name";
binmode STDOUT;
my @leads;
for my $b (1..255) {
    my $o = chr($b); my $s = $e->decode($o, Encode::FB_QUIET);
    if (length($o) == 0 && length($s)) { printf "D %02X %s\n", $b, join(',', map { sprintf "%04X", ord } split //, $s); }
    elsif ($dbcs && $b >= 0x81) { push @leads, $b; }
}
for my $l (@leads) { for my $t (1..255) {
    my $o = chr($l) . chr($t); my $s = $e->decode($o, Encode::FB_QUIET);
    printf "D %02X%02X %s\n", $l, $t, join(',', map { sprintf "%04X", ord } split //, $s) if length($o) == 0 && length($s);
} }
for my $u (1..0xFFFF) {
    next if $u >= 0xD800 && $u < 0xE000;
    my $c = chr($u); my $o = $e->encode($c, Encode::FB_QUIET);
    printf "E %04X %s\n", $u, unpack("H*", $o) if length($c) == 0 && length($o);
}
"""


class PerlSource:
    """Perl's Encode, answered from one dump of every single byte, pair and BMP unit."""

    def __init__(self, encoding, dbcs=False):
        self.name = "perl:" + encoding
        out = subprocess.run(
            ["perl", "-e", _PERL_DUMP, encoding, "1" if dbcs else "0"],
            check=True,
            capture_output=True,
        ).stdout.decode()
        self._dec = {}
        self._enc = {}
        for line in out.splitlines():
            kind, key, value = line.split(" ")
            if kind == "D":
                self._dec[bytes.fromhex(key)] = "".join(chr(int(u, 16)) for u in value.split(","))
            else:
                self._enc[chr(int(key, 16))] = bytes.fromhex(value)

    def decode(self, data):
        return self._dec.get(data)

    def encode(self, text):
        return self._enc.get(text)


def open_source(source_id, dbcs=False):
    kind, _, name = source_id.partition(":")
    if kind == "python":
        return PythonSource(name)
    if kind == "glibc":
        return GlibcSource(name)
    if kind == "icu":
        return IcuSource(name)
    if kind == "perl":
        return PerlSource(name, dbcs)
    raise ValueError("unknown source " + source_id)


def decode_map(src, dbcs):
    """code -> unit for every byte 1..255 and, for double-byte sets, every pair whose lead byte
    is not a character by itself. Only sequences that decode to exactly one BMP unit count; a
    pair's code is lead * 256 + trail."""
    result = {}
    leads = []
    for b in range(1, 256):
        s = src.decode(bytes([b]))
        if s is not None and len(s) == 1 and ord(s) < 0x10000:
            result[b] = ord(s)
        elif dbcs and b >= 0x81 and s is None:
            leads.append(b)
    if dbcs:
        for lead in leads:
            for trail in range(1, 256):
                s = src.decode(bytes([lead, trail]))
                if s is not None and len(s) == 1 and ord(s) < 0x10000 and not 0xD800 <= ord(s) < 0xE000:
                    result[lead * 256 + trail] = ord(s)
    return result


def code_of(data):
    """The code of an encoder's output: a byte, or lead * 256 + trail; None for anything else."""
    if data is None or len(data) not in (1, 2):
        return None
    return data[0] if len(data) == 1 else data[0] * 256 + data[1]
