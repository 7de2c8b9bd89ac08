#!/usr/bin/env bash
# Runs example_gzip and checks with gzip that what it wrote is an ordinary gzip file of the input.
set -euo pipefail
example=$1 input=$2
command -v gzip >/dev/null || { echo "gzip is missing (scripts/setup.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$example" "$input" "$work"
packed="$work/$(basename "$input").gz"
gzip -t "$packed"
gzip -dc "$packed" | cmp - "$input"
echo "gzip reads $packed back to $input"
