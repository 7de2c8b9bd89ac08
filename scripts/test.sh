#!/usr/bin/env bash
# Builds and runs every test: the g++ build with all tests, the clang build under AddressSanitizer
# and UndefinedBehaviorSanitizer with all tests again, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== layer order"
python3 scripts/check_layers.py

jobs=$(nproc)

echo "== g++ build and tests"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build build/gcc -j "$jobs"
ctest --test-dir build/gcc -j "$jobs" --output-on-failure --timeout 900 | tee build/gcc-ctest.log

echo "== clang build with ASan/UBSan and tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVARNOCK_SANITIZE=ON -DVARNOCK_BENCH=OFF -DVARNOCK_EXAMPLES=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 1800 | tee build/asan-ctest.log

echo "== fuzz smoke runs"
bash scripts/fuzz.sh 20

# One closing line for both test runs together.
passed=0
failed=0
for log in build/gcc-ctest.log build/asan-ctest.log; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
echo "tests: $passed passed, $failed failed"
