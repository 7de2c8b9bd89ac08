#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 60), starting from its seed corpus in fuzz/corpus/<target>/ when there is one. Any crash fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=$(ls fuzz/*_fuzz.cpp 2>/dev/null || true)
if [ -z "$targets" ]; then
  echo "fuzz: no targets yet"
  exit 0
fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVARNOCK_FUZZ=ON -DVARNOCK_SANITIZE=ON -DVARNOCK_TESTS=OFF -DVARNOCK_BENCH=OFF -DVARNOCK_EXAMPLES=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"
root=$(pwd)
pids=()
for src in $targets; do
  name=$(basename "$src" .cpp)
  work="$root/build/fuzz/work-$name"
  mkdir -p "$work/corpus"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  ( cd "$work" && "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 corpus "${seeds[@]}" >log.txt 2>&1 \
    && echo "fuzz: $name ok" || { echo "fuzz: $name FAILED"; tail -40 log.txt; exit 1; } ) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
