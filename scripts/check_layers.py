#!/usr/bin/env python3
"""Checks the layer order of src/varnock/ that ARCHITECTURE.md lists.

A file in a folder may include headers of its own folder and of the folders listed below it,
never of one above. Outside platform/, no source includes a system header for files, sockets,
time or cryptography (those services go through platform/). Every include of a library header,
in src/, tests/, bench/, examples/ and fuzz/, uses the public form <varnock/...>.
Prints each violation and exits with 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SRC = os.path.join(ROOT, "src", "varnock")

# System headers that only platform/ may include.
PLATFORM_ONLY = re.compile(
    r"^(openssl/|sys/|netinet/|arpa/|unistd\.h|fcntl\.h|dirent\.h|netdb\.h|poll\.h|"
    r"time\.h|ctime|pthread\.h|termios\.h|pwd\.h|grp\.h)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_order():
    text = open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8").read()
    block = re.search(r"```layers\n(.*?)```", text, re.S)
    if not block:
        sys.exit("check_layers: no ```layers block in ARCHITECTURE.md")
    names = [line.split()[0] for line in block.group(1).splitlines() if line.strip()]
    # listed top first; rank 0 is the bottom
    return {name: rank for rank, name in enumerate(reversed(names))}


def sources(top):
    for dirpath, _, files in os.walk(top):
        for name in sorted(files):
            if name.endswith((".h", ".hpp", ".cpp", ".cc")):
                yield os.path.join(dirpath, name)


def main():
    rank = layer_order()
    problems = []
    if os.path.isdir(SRC):
        for folder in sorted(os.listdir(SRC)):
            if not os.path.isdir(os.path.join(SRC, folder)):
                continue
            if folder not in rank:
                problems.append(f"src/varnock/{folder}/: folder not listed in ARCHITECTURE.md")
                continue
            for path in sources(os.path.join(SRC, folder)):
                rel = os.path.relpath(path, ROOT)
                for n, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.groups()
                    head = target.split("/")[0]
                    if kind == '"' and (head in rank or head == "varnock"):
                        problems.append(f"{rel}:{n}: include <varnock/{target}> in its public form")
                        continue
                    if target.startswith("varnock/"):
                        parts = target.split("/")
                        other = parts[1] if len(parts) > 2 else None
                        if other not in rank:
                            problems.append(f"{rel}:{n}: {target}: no such layer")
                        elif rank[other] > rank[folder]:
                            problems.append(f"{rel}:{n}: {folder}/ includes {target}, a layer above it")
                    elif kind == "<" and folder != "platform" and PLATFORM_ONLY.match(target):
                        problems.append(f"{rel}:{n}: <{target}> belongs behind platform/")
    for top in ("tests", "bench", "examples", "fuzz"):
        for path in sources(os.path.join(ROOT, top)):
            rel = os.path.relpath(path, ROOT)
            for n, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) == '"' and m.group(2).split("/")[0] in rank:
                    problems.append(f"{rel}:{n}: include <varnock/{m.group(2)}> in its public form")
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} problem(s)")
        return 1
    print(f"check_layers: {len(rank)} layers, every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
