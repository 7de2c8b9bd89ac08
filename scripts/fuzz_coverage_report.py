#!/usr/bin/env python3
"""Line coverage of the library by the fuzz corpora, from a merged profile of the replayed corpora.

Prints one line per source file that some fuzz target links and reaches (lines, covered, percent),
marks the decoders' hot files, which must stay at 95% or more, and lists for each hot file the line
ranges that no corpus input reaches. With --write the same report goes to a Markdown file, with
the reasons kept in fuzz/coverage-notes.md inserted under each hot file.

Usage: fuzz_coverage_report.py --profile P --objects BIN... --src DIR [--write FILE]
"""

import argparse
import fnmatch
import json
import os
import re
import subprocess
import sys

# The decoders' hot files, as globs below src/varnock: inflate, implode, unshrink, LZW, the charset
# engine and the ISO-2022 readers.
HOT_FILES = [
    "zip/codecs/InflateCore.cpp",
    "zip/codecs/InflateTables.cpp",
    "zip/codecs/InflateState2.cpp",
    "zip/codecs/Implode.cpp",
    "zip/codecs/Unshrink.cpp",
    "zip/codecs/LzwCodec.cpp",
    "text/EncodingConvert*.cpp",
    "text/ConvertWriter.*",
    "text/CodePageArrays.cpp",
    "text/SubstitutionList.h",
    "text/Iso2022*.cpp",
]
THRESHOLD = 95.0


def llvm_cov(args):
    return subprocess.run(["llvm-cov-14"] + args, check=True, capture_output=True, text=True).stdout


def object_args(objects):
    out = [objects[0]]
    for o in objects[1:]:
        out += ["-object", o]
    return out


def is_hot(rel):
    return any(fnmatch.fnmatch(rel, g) for g in HOT_FILES)


def summaries(profile, objects, src):
    data = json.loads(
        llvm_cov(["export", "-summary-only", "-instr-profile", profile] + object_args(objects) + [src])
    )
    rows = []
    for f in data["data"][0]["files"]:
        rel = os.path.relpath(f["filename"], src)
        lines = f["summary"]["lines"]
        if lines["covered"] == 0 or not (rel.endswith(".cpp") or is_hot(rel)):
            continue
        rows.append((rel, lines["count"], lines["covered"]))
    return sorted(rows)


def uncovered_ranges(profile, objects, path):
    """(first, last, first line's text) for each run of lines with a zero count."""
    text = llvm_cov(["show", "-instr-profile", profile] + object_args(objects) + [path])
    ranges = []
    pattern = re.compile(r"^\s*(\d+)\|\s*([0-9.kMG]*)\|(.*)$")
    for line in text.splitlines():
        m = pattern.match(line)
        if not m:
            continue
        number, count, code = int(m.group(1)), m.group(2), m.group(3)
        if count == "0":
            if ranges and ranges[-1][1] == number - 1:
                ranges[-1][1] = number
            else:
                ranges.append([number, number, code.strip()])
    return ranges


def read_notes(path):
    """Sections '## <file>' of the notes file, by file."""
    notes = {}
    if not os.path.exists(path):
        return notes
    current = None
    for line in open(path, encoding="utf-8"):
        if line.startswith("## "):
            current = line[3:].strip()
            notes[current] = []
        elif current is not None:
            notes[current].append(line.rstrip("\n"))
    return {k: "\n".join(v).strip() for k, v in notes.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--profile", required=True)
    ap.add_argument("--objects", nargs="+", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("--notes")
    ap.add_argument("--write")
    ap.add_argument("--header", default="")
    args = ap.parse_args()

    rows = summaries(args.profile, args.objects, args.src)
    table = ["| file | lines | covered | % | |", "| --- | ---: | ---: | ---: | --- |"]
    console = []
    low = []
    hot_rows = []
    for rel, count, covered in rows:
        pct = 100.0 * covered / count if count else 100.0
        hot = is_hot(rel)
        mark = ""
        if hot:
            hot_rows.append((rel, count, covered, pct))
            mark = "hot" if pct >= THRESHOLD else "hot, below 95%"
            if pct < THRESHOLD:
                low.append(rel)
        table.append(f"| {rel} | {count} | {covered} | {pct:.1f} | {mark} |")
        console.append(f"{pct:6.1f}%  {covered:5d}/{count:<5d} {rel}{'  [' + mark + ']' if mark else ''}")

    print("\n".join(console))
    print()
    for rel, count, covered, pct in hot_rows:
        print(f"hot: {pct:6.1f}%  {rel}")

    notes = read_notes(args.notes) if args.notes else {}
    details = []
    for rel, count, covered, pct in hot_rows:
        details.append(f"### {rel}: {covered}/{count} lines, {pct:.1f}%\n")
        ranges = uncovered_ranges(args.profile, args.objects, os.path.join(args.src, rel))
        if ranges:
            details.append("Lines no corpus input reaches:\n")
            for first, last, code in ranges:
                where = f"{first}" if first == last else f"{first}-{last}"
                details.append(f"- {where}: `{code[:90]}`")
            details.append("")
        note = notes.get(rel)
        if note:
            details.append(note + "\n")
        elif ranges:
            details.append("(no reason written yet in fuzz/coverage-notes.md)\n")

    if args.write:
        with open(args.write, "w", encoding="utf-8") as out:
            out.write(args.header.rstrip() + "\n\n" if args.header else "")
            out.write("## Line coverage per source file\n\n")
            out.write("\n".join(table) + "\n\n")
            out.write("## The hot files and what stays uncovered\n\n")
            out.write("\n".join(details).rstrip() + "\n")
    if low:
        print("below 95%: " + ", ".join(low), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
