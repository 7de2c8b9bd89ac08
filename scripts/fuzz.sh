#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 60), as many at a time as there are cores (FUZZ_JOBS), starting from its committed inputs
# (fuzz/corpus/<target>/, fuzz/regressions/<target>/) with the options of fuzz/<target>.options.
# Any crash, leak or time-out fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
seconds=${1:-60}
targets=$(ls fuzz/*_fuzz.cpp 2>/dev/null || true)
if [ -z "$targets" ]; then
  echo "fuzz: no targets yet"
  exit 0
fi
fuzz_build "$(nproc)"
root=$(pwd)
# At most one target per core at a time: a time-out is a failure, and targets squeezed onto a
# shared core would report slow inputs as hangs.
jobs=${FUZZ_JOBS:-$(nproc)}
running=0
status=0
for src in $targets; do
  name=$(basename "$src" .cpp)
  work="$root/build/fuzz/work-$name"
  mkdir -p "$work/corpus"
  mapfile -t opts < <(fuzz_options "$name")
  mapfile -t seeds < <(fuzz_inputs "$name")
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  ( cd "$work" && "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 "${opts[@]}" corpus "${seeds[@]}" >log.txt 2>&1 \
    && echo "fuzz: $name ok" || { echo "fuzz: $name FAILED"; tail -40 log.txt; exit 1; } ) &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
