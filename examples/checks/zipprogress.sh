#!/usr/bin/env bash
# Runs example_zipprogress and checks with unzip that the archive it finished holds the tree.
set -euo pipefail
example=$1 input=$2
command -v unzip >/dev/null || { echo "unzip is missing (scripts/setup.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$example" "$input" "$work"
unzip -tq "$work/tree.zip"
mkdir "$work/out"
unzip -q "$work/tree.zip" -d "$work/out"
diff -r "$work/tree" "$work/out"
[ ! -e "$work/cancelled.zip" ]
echo "unzip reads the finished archive back to the tree; the cancelled one left nothing"
