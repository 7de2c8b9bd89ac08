#!/usr/bin/env python3
"""Makes the seeds that take the compression fuzz targets down their deep paths, from real peers.

  inflate_fuzz, streams_fuzz  raw deflate from Python's zlib at every level and strategy, of data
                              with a skewed alphabet: the rare literals and distances get codes of
                              11 to 15 bits, past the first-level tables of the inflate decoder
                              (10 bits for literal/length codes, 8 for distances), so the
                              second-level lookups of the careful and the fast decoder run; and
                              a stream whose output fills the 256 KiB window of streamed decoding
  deflate_roundtrip_fuzz      the same kind of data, over 64 KiB, so the compressor's 32 KiB window
                              slides, and matches reach back across the slide
  unshrink_fuzz               code widening past 13 bits and partial clearing (built by hand:
                              no peer writes shrunk data)
  codepagetable_fuzz          every built-in page in both directions, through its loaders
  uncompress_fuzz, clsz_fuzz  `compress -c` (ncompress) output of inputs that fill the 16-bit
                              dictionary and then turn incompressible, so the ratio check clears
                              it (a CLEAR code in the stream); the targets' round trips feed the
                              same data to our compressor, which runs its full-dictionary,
                              block-flush and ratio-check paths

The data comes from a fixed seed, so the files are the same on every run. Seeds are written as
seed-<name> into fuzz/corpus/<target>/; existing files of other names (what fuzzing found) stay.
Run scripts/fuzz-grow.sh on the targets afterwards: its merge drops the seeds that add nothing.

Usage: tools/fuzzseeds/make_seeds.py [--out fuzz/corpus]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import zlib

STRATEGIES = {
    "default": zlib.Z_DEFAULT_STRATEGY,
    "filtered": zlib.Z_FILTERED,
    "huffman": zlib.Z_HUFFMAN_ONLY,
    "rle": zlib.Z_RLE,
    "fixed": zlib.Z_FIXED,
}


def skewed_bytes(rng, n, spread=9.0):
    """Bytes whose frequencies fall off geometrically over all 256 values (in a shuffled order), so
    a Huffman code gives the rarest ones the longest codes deflate allows."""
    order = list(range(256))
    rng.shuffle(order)
    weights = [2.0 ** (-i / spread) for i in range(256)]
    return bytes(rng.choices(order, weights=weights, k=n))


def skewed_text(rng, n, far=32768):
    """Skewed literals mixed with copies of earlier pieces from distances that are mostly short
    and sometimes far, so distance codes get long codes too."""
    out = bytearray(skewed_bytes(rng, 64))
    while len(out) < n:
        r = rng.random()
        if r < 0.45:
            out += skewed_bytes(rng, rng.randint(1, 12))
        else:
            # Distances: geometric, with a rare tail out to the window's end.
            d = int(rng.expovariate(1 / 40.0)) + 1 if r < 0.9 else rng.randint(1, far)
            d = min(d, len(out))
            length = rng.randint(3, 40) if rng.random() < 0.95 else rng.randint(100, 258)
            start = len(out) - d
            for i in range(length):
                out.append(out[start + i])
    return bytes(out[:n])


def raw_deflate(data, level, strategy, mem_level=8):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    return c.compress(data) + c.flush()


def ncompress(data):
    return subprocess.run(["compress", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout


def write(out_dir, target, name, data):
    d = os.path.join(out_dir, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def inflate_seeds(out_dir, rng):
    for strategy_name, strategy in STRATEGIES.items():
        for level in range(10):
            data = skewed_text(rng, 6000 + 900 * level)
            stream = raw_deflate(data, level, strategy)
            # inflate_fuzz: byte 0 sizes the input pieces and output windows of the streamed decode,
            # byte 1 the output limit and how the output is taken (here: no limit, all taken).
            control = (level * 37 + len(strategy_name)) & 0xFF
            write(out_dir, "inflate_fuzz", f"zlib-{strategy_name}-{level}",
                  bytes([control, 0]) + stream)
            # streams_fuzz: byte 0 the pipeline's block size, byte 1 the level it deflates at.
            write(out_dir, "streams_fuzz", f"zlib-{strategy_name}-{level}",
                  bytes([control & 0x3F, level]) + stream)
    # Several blocks in one stream, with codes of every length in each, and a stored block (zlib
    # stores the random bytes) between compressed ones.
    data = skewed_text(rng, 60000)
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY)
    stream = c.compress(data[:30000]) + c.flush(zlib.Z_FULL_FLUSH)
    stream += c.compress(rng.randbytes(3000)) + c.flush(zlib.Z_SYNC_FLUSH)
    stream += c.compress(data[30000:]) + c.flush()
    write(out_dir, "inflate_fuzz", "zlib-multiblock", bytes([0x5A, 0]) + stream)
    # The same under an output limit of 32 KiB that the stored block crosses, into a buffer that
    # already holds bytes.
    write(out_dir, "inflate_fuzz", "zlib-multiblock-limited", bytes([0x5A, 0x0C]) + stream)
    # Over 600 KiB of output from a few KiB of input: the streamed decoders' 256 KiB output window
    # fills and slides.
    stream = raw_deflate(skewed_text(random.Random(600), 3000) * 200, 9, zlib.Z_DEFAULT_STRATEGY)
    write(out_dir, "inflate_fuzz", "zlib-window-slides", bytes([0x31, 0]) + stream)
    write(out_dir, "streams_fuzz", "zlib-window-slides", bytes([0x31, 9]) + stream)


def deflate_roundtrip_seeds(out_dir, rng):
    # Over 64 KiB, with matches from across the window: the window slides at least once.
    for level in (1, 4, 6, 9):
        data = skewed_text(rng, 70000 + 2000 * level)
        # Byte 0: level in the low digit, piece sizes in the high bits.
        control = 10 * (level + 3) + level
        write(out_dir, "deflate_roundtrip_fuzz", f"window-slides-{level}", bytes([control]) + data)


def lzw_seeds(out_dir, rng):
    # Skewed text fills the dictionary in a few hundred KiB; random bytes after it drop the ratio,
    # so the next check clears the dictionary.
    filled = skewed_text(rng, 200000, far=4000) + rng.randbytes(20000)
    small = skewed_text(rng, 5000)
    for name, data in (("fills-dictionary", filled), ("small", small)):
        stream = ncompress(data)
        write(out_dir, "uncompress_fuzz", name, stream)
        write(out_dir, "clsz_fuzz", name, stream)


def codepage_seeds(out_dir):
    # codepagetable_fuzz: bit 1 of byte 0 loads a built-in page (byte 1 picks it) in either
    # direction, so every page's loaders and stored text run.
    for index in range(128):
        for direction in (0, 1):
            write(out_dir, "codepagetable_fuzz", f"builtin-{index}-{direction}",
                  bytes([2 | direction, index]))


def pack_codes(codes):
    """Codes of (value, width) packed least significant bit first, as shrunk data is."""
    acc = nbits = 0
    out = bytearray()
    for value, width in codes:
        acc |= value << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def unshrink_seeds(out_dir):
    # No peer writes shrunk data any more, so these few streams are built by hand: the escape
    # 256 followed by 1 widens the codes, by 2 clears the codes that are no prefix.
    widen = [(ord("a"), 9)]
    for width in range(9, 14):
        widen += [(256, width), (1, width)]
    write(out_dir, "unshrink_fuzz", "widen-past-13-bits", pack_codes(widen))
    text = [(ord(c), 9) for c in "abababab"] + [(257, 9), (258, 9), (256, 9), (2, 9)]
    text += [(ord(c), 9) for c in "cdcd"] + [(257, 9), (259, 9)]
    write(out_dir, "unshrink_fuzz", "partial-clear", pack_codes(text))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "fuzz", "corpus"))
    args = ap.parse_args()
    if shutil.which("compress") is None:
        sys.exit("make_seeds: `compress` (ncompress) is needed; scripts/setup.sh installs it")
    rng = random.Random(18)
    inflate_seeds(args.out, rng)
    deflate_roundtrip_seeds(args.out, rng)
    lzw_seeds(args.out, rng)
    codepage_seeds(args.out)
    unshrink_seeds(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
