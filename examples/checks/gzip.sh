#!/usr/bin/env bash
# Runs example_gzip and checks with gzip that what it wrote is an ordinary gzip file of the input.
source "$(dirname "$0")/common.sh"
require gzip gzip
"$example" "$input" "$work"
packed="$work/$(basename "$input").gz"
gzip -t "$packed"
gzip -dc "$packed" | cmp - "$input"
echo "gzip reads $packed back to $input"
