#!/usr/bin/env bash
# Line coverage of the library by the committed fuzz corpora: builds every fuzz target with clang's
# source-based coverage (-fprofile-instr-generate -fcoverage-mapping, no sanitizers), replays each
# target's corpus once (fuzz/corpus/<target>/ and fuzz/regressions/<target>/), merges the profiles
# and prints line coverage per source file, the decoders' hot files marked. Writes the report to
# fuzz/COVERAGE.md, with the reasons from fuzz/coverage-notes.md under each hot file.
#
# Usage: scripts/fuzz-coverage.sh [TARGET...]   (default: every target; FUZZ_JOBS, default 6,
# is how many replay at a time)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${FUZZ_JOBS:-6}
build=build/fuzzcov
flags="-fprofile-instr-generate -fcoverage-mapping"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVARNOCK_FUZZ=ON -DVARNOCK_SANITIZE=OFF -DVARNOCK_TESTS=OFF -DVARNOCK_BENCH=OFF -DVARNOCK_EXAMPLES=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

prof="$build/prof"
rm -rf "$prof"
mkdir -p "$prof"
replay() {
  local name=$1 dirs=()
  for d in "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  [ ${#dirs[@]} -eq 0 ] && return 0
  local start=$SECONDS
  LLVM_PROFILE_FILE="$root/$prof/$name.profraw" "$root/$build/fuzz/$name" -runs=0 -rss_limit_mb=4096 \
    "${dirs[@]}" >"$root/$prof/$name.log" 2>&1 || { echo "coverage: replay of $name FAILED"; tail -20 "$root/$prof/$name.log"; return 1; }
  echo "coverage: replayed $name in $((SECONDS - start)) s"
}
export -f replay
export root build prof
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'replay {}'

llvm-profdata-14 merge -sparse "$prof"/*.profraw -o "$build/fuzz.profdata"
objects=()
for name in "${targets[@]}"; do objects+=("$build/fuzz/$name"); done
corpus_kib=$(( $(du -sb fuzz/corpus | cut -f1) / 1024 ))
header="# Fuzz corpus coverage

Written by \`scripts/fuzz-coverage.sh\` (do not edit by hand; reasons go in fuzz/coverage-notes.md):
every fuzz target built with clang's source-based coverage replays its committed corpus
(fuzz/corpus/, ${corpus_kib} KiB in all) and regressions once; the profiles are merged and the
table gives line coverage per library source file that some target reaches. The hot files are
the decoders' (inflate, implode, unshrink, LZW, the charset engine, the ISO-2022 readers), which
should stay at 95% of their lines or more; under each one stand the lines no input reaches and
why."
python3 scripts/fuzz_coverage_report.py --profile "$build/fuzz.profdata" --objects "${objects[@]}" \
  --src "$root/src/varnock" --notes fuzz/coverage-notes.md --write fuzz/COVERAGE.md --header "$header"
echo "coverage: report written to fuzz/COVERAGE.md"
