#!/usr/bin/env bash
# Runs example_zipprogress and checks with unzip that the archive it finished holds the tree.
source "$(dirname "$0")/common.sh"
require unzip unzip
"$example" "$input" "$work"
unzip -tq "$work/tree.zip"
mkdir "$work/out"
unzip -q "$work/tree.zip" -d "$work/out"
diff -r "$work/tree" "$work/out"
[ ! -e "$work/cancelled.zip" ]
echo "unzip reads the finished archive back to the tree; the cancelled one left nothing"
