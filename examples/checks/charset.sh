#!/usr/bin/env bash
# Runs example_charset and checks its conversion with iconv: the UTF-8 file it wrote is the BOM
# followed by exactly what iconv makes of the windows-1251 file.
set -euo pipefail
example=$1 input=$2
command -v iconv >/dev/null || { echo "iconv is missing (scripts/setup.sh installs libc-bin)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$example" "$input" "$work"
{ printf '\357\273\277'; iconv -f CP1251 -t UTF-8 "$work/legacy-1251.txt"; } | cmp - "$work/legacy-utf8.txt"
echo "iconv agrees with the converted file"
