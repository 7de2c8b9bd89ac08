#!/usr/bin/env bash
# Configures one of the build directories the scripts share, always with the same options, so
# that scripts/examples.sh and scripts/test.sh use one build/gcc and neither rebuilds what the
# other built.
#
#   bash scripts/configure.sh gcc    build/gcc: g++, RelWithDebInfo, tests, examples, benchmarks
#   bash scripts/configure.sh asan   build/asan: clang, Debug, ASan and UBSan, tests and examples
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
gcc)
    cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
    ;;
asan)
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DVARNOCK_SANITIZE=ON -DVARNOCK_BENCH=OFF >/dev/null
    ;;
*)
    echo "usage: $0 gcc|asan" >&2
    exit 2
    ;;
esac
