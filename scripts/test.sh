#!/usr/bin/env bash
# Builds and runs every test: the layer check, the g++ build with all tests (the examples and the
# packaging consumers among them), the clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer with all tests again, and a short run of every fuzz target.
# A skipped test is counted apart; a skipped peer test fails the run, because a peer test that
# cannot reach its peer has tested nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== layer order"
python3 scripts/check_layers.py

jobs=$(nproc)

# Runs the tests of one build directory, keeping ctest's output in build/<name>-ctest.log.
run_tests() {
    local name=$1
    shift
    ctest --test-dir "build/$name" -j "$jobs" --output-on-failure "$@" | tee "build/$name-ctest.log"
    check_skips "$name"
}

# Names ctest's skipped tests of a build; fails when one of them is a peer test.
check_skips() {
    local name=$1 skipped peers bad
    skipped=$(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "build/$name-ctest.log" | sort -u)
    [ -z "$skipped" ] && return 0
    echo "$name: skipped tests:"
    sed 's/^/  /' <<<"$skipped"
    peers=$(ctest --test-dir "build/$name" -N -L '^peer$' | sed -nE 's/^[[:space:]]*Test +#[0-9]+: (.*)$/\1/p' | sort -u)
    bad=$(comm -12 <(echo "$skipped") <(echo "$peers"))
    if [ -n "$bad" ]; then
        echo "$name: FAILED: peer tests were skipped (a peer is missing or unusable):"
        sed 's/^/  /' <<<"$bad"
        exit 1
    fi
}

echo "== g++ build and tests"
bash scripts/configure.sh gcc
cmake --build build/gcc -j "$jobs"
run_tests gcc --timeout 900

echo "== clang build with ASan/UBSan and tests"
bash scripts/configure.sh asan
cmake --build build/asan -j "$jobs"
# The two streams past 4 GiB (gzip and compress of generated zeros) run in the g++ build only:
# under the sanitizers they take about ten minutes, and the same code runs there on every smaller
# stream of the other tests.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests asan --timeout 1800 -E '^zip\.(GzipLarge|ClsZLarge)\.'

echo "== fuzz smoke runs"
bash scripts/fuzz.sh 20

# One closing line for both test runs together; ctest counts a skipped test among the passed.
passed=0
failed=0
skipped=0
for name in gcc asan; do
    log=build/$name-ctest.log
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
    total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
    bad=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
    skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
    passed=$((passed + total - bad - skips))
    failed=$((failed + bad))
    skipped=$((skipped + skips))
done
echo "tests: $passed passed, $failed failed, $skipped skipped"
