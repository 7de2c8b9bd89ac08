#!/usr/bin/env bash
# Runs fuzz targets for longer than CI does and merges what they find back into the committed
# corpora, minimised, so that every later run (CI's short ones included) starts from everything
# found before.
#
# Usage: scripts/fuzz-grow.sh TARGET... SECONDS
#   TARGET is a name like inflate_fuzz (or "all"); each runs for SECONDS from its committed inputs
#   with the options of fuzz/<target>.options, FUZZ_JOBS targets at a time (default 6; each uses
#   one core). Afterwards fuzz/corpus/<target>/ is replaced by the libFuzzer merge (-merge=1) of
#   the old corpus and the new finds: the smallest set of inputs that keeps every feature either
#   reached. Inputs that survive the merge keep their names. New finds over FUZZ_GROW_MAX_KIB
#   (default 8) are left out, so that mutants of a large seed do not swell the corpus; the seeds
#   that must be large (tools/fuzzseeds/) are already in it. A crash stops that target, leaves the
#   corpus as it was and makes the script fail; the crashing input is copied to
#   fuzz/regressions/<target>/ for a look. SECONDS = 0 runs no fuzzing and merges again what the
#   last run of the target left in build/fuzz/grow-<target>/new/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz-grow.sh TARGET... SECONDS" >&2
  exit 2
fi
seconds=${*: -1}
targets=("${@:1:$#-1}")
if [ "${targets[0]}" = all ]; then
  targets=()
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
jobs=${FUZZ_JOBS:-6}
for name in "${targets[@]}"; do
  [ -f "fuzz/$name.cpp" ] || { echo "fuzz-grow: no target $name" >&2; exit 2; }
done
fuzz_build "$jobs"

grow() {
  local name=$1 seconds=$2 root
  root=$(pwd)
  local bin="$root/build/fuzz/fuzz/$name" work="$root/build/fuzz/grow-$name"
  local corpus="$root/fuzz/corpus/$name"
  [ "$seconds" -gt 0 ] && rm -rf "$work"
  rm -rf "$work/merged"
  mkdir -p "$work/new" "$work/merged" "$corpus"
  mapfile -t opts < <(fuzz_options "$name")
  mapfile -t inputs < <(fuzz_inputs "$name")
  local before_files before_kib start=$SECONDS
  before_files=$(find "$corpus" -type f | wc -l)
  before_kib=$(( $(du -sb "$corpus" | cut -f1) / 1024 ))
  if [ "$seconds" -gt 0 ] && ! (cd "$work" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "${opts[@]}" new "${inputs[@]}" >run.log 2>&1); then
    mkdir -p "$root/fuzz/regressions/$name"
    for f in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
      [ -f "$f" ] && cp "$f" "$root/fuzz/regressions/$name/"
    done
    echo "fuzz-grow: $name FAILED (see $work/run.log; input copied to fuzz/regressions/$name/)"
    tail -30 "$work/run.log"
    return 1
  fi
  find "$work/new" -type f -size +"${FUZZ_GROW_MAX_KIB:-8}"k -delete
  local runs=0
  [ "$seconds" -gt 0 ] && runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/run.log" | grep -o '[0-9]*$' || echo "?")
  (cd "$work" && "$bin" -merge=1 -timeout=10 -rss_limit_mb=2048 "${opts[@]}" merged "$corpus" new >merge.log 2>&1) || {
    echo "fuzz-grow: merge of $name FAILED (see $work/merge.log)"
    return 1
  }
  # Keep the old names of the inputs that survive (the merge names files by their SHA-1).
  local f sum
  declare -A names=()
  for f in "$corpus"/*; do
    [ -f "$f" ] || continue
    sum=$(sha1sum "$f" | cut -d' ' -f1)
    names[$sum]=$(basename "$f")
  done
  rm -rf "$work/final"
  mkdir -p "$work/final"
  for f in "$work/merged"/*; do
    [ -f "$f" ] || continue
    sum=$(sha1sum "$f" | cut -d' ' -f1)
    cp "$f" "$work/final/${names[$sum]:-$sum}"
  done
  rm -rf "$corpus"
  mv "$work/final" "$corpus"
  echo "fuzz-grow: $name: $runs runs in $((SECONDS - start)) s; corpus $before_files files/${before_kib} KiB ->" \
    "$(find "$corpus" -type f | wc -l) files/$(( $(du -sb "$corpus" | cut -f1) / 1024 )) KiB"
}
export -f grow fuzz_options fuzz_inputs
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c "grow {} $seconds"
