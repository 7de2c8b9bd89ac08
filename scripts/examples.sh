#!/usr/bin/env bash
# Builds the library and the examples in build/gcc (the build directory scripts/test.sh uses, with
# the same options) and runs every example, showing its output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/configure.sh gcc
cmake --build build/gcc -j "$(nproc)" --target run-examples
