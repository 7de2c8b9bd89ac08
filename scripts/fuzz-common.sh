# Shared by scripts/fuzz.sh and scripts/fuzz-grow.sh (sourced, not run).

# Configures and builds the libFuzzer targets with clang, ASan and UBSan in build/fuzz.
fuzz_build() {
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DVARNOCK_FUZZ=ON -DVARNOCK_SANITIZE=ON -DVARNOCK_TESTS=OFF -DVARNOCK_BENCH=OFF -DVARNOCK_EXAMPLES=OFF >/dev/null
  cmake --build build/fuzz -j "$1"
}

# Prints a target's own libFuzzer options, one a line, from fuzz/<target>.options (lines starting
# with '#' are comments), e.g. the -max_len its deep paths need.
fuzz_options() {
  local file="fuzz/$1.options"
  [ -f "$file" ] || return 0
  grep -v -e '^#' -e '^[[:space:]]*$' "$file" || true
}

# Prints the committed input directories of a target: its corpus and its regressions.
fuzz_inputs() {
  local d
  for d in "fuzz/corpus/$1" "fuzz/regressions/$1"; do
    [ -d "$d" ] && echo "$(pwd)/$d"
  done
  return 0
}
