#!/usr/bin/env bash
# Runs example_charset and checks its conversion with iconv: the UTF-8 file it wrote is the BOM
# followed by exactly what iconv makes of the windows-1251 file.
source "$(dirname "$0")/common.sh"
require iconv libc-bin
"$example" "$input" "$work"
{ printf '\357\273\277'; iconv -f CP1251 -t UTF-8 "$work/legacy-1251.txt"; } | cmp - "$work/legacy-utf8.txt"
echo "iconv agrees with the converted file"
