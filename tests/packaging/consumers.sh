#!/usr/bin/env bash
# Builds and runs the outside consumers of tests/packaging/ (see its CMakeLists.txt).
#
#   consumers.sh install BUILD_DIR          install that build into a fresh prefix
#   consumers.sh find_package               consumer through find_package(Varnock)
#   consumers.sh pkg-config                 consumer through pkg-config and a plain compiler
#   consumers.sh add_subdirectory SRC_DIR   consumer that builds SRC_DIR as its subdirectory
#
# The environment names the consumers' sources (VARNOCK_CONSUMER_SOURCE), a work directory
# (VARNOCK_CONSUMER_WORK), the compilers and the CMake generator.
set -euo pipefail

mode=$1
src=$VARNOCK_CONSUMER_SOURCE
work=$VARNOCK_CONSUMER_WORK
prefix=$work/prefix

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "consumers: '$tool' is not on PATH; run scripts/setup.sh to install it" >&2
            exit 1
        fi
    done
}

# Configures, builds and runs the CMake consumer in $src/NAME, with further cmake arguments.
build_and_run() {
    local name=$1
    shift
    cmake -S "$src/$name" -B "$work/$name" -G "$VARNOCK_CONSUMER_GENERATOR" \
        -DCMAKE_CXX_COMPILER="$VARNOCK_CONSUMER_CXX" "$@"
    cmake --build "$work/$name" -j 4
    "$work/$name/consumer"
}

# The installed library directory (lib, or lib/<multiarch> on a /usr prefix).
libdir() {
    local pc
    pc=$(find "$prefix" -name varnock.pc -path '*/pkgconfig/*' | head -1)
    [ -n "$pc" ] || { echo "consumers: no varnock.pc under $prefix" >&2; exit 1; }
    dirname "$(dirname "$pc")"
}

case $mode in
install)
    need cmake
    rm -rf "$prefix"
    cmake --install "$2" --prefix "$prefix"
    ;;
find_package)
    need cmake
    # A shared build is found at run time through the path CMake records in the program.
    rm -rf "$work/find_package"
    build_and_run find_package -DCMAKE_PREFIX_PATH="$prefix" -DVARNOCK_EXPECTED_PREFIX="$prefix"
    ;;
pkg-config)
    need pkg-config "$VARNOCK_CONSUMER_CXX"
    lib=$(libdir)
    export PKG_CONFIG_PATH=$lib/pkgconfig
    flags=$(pkg-config --cflags --libs varnock)
    echo "pkg-config --cflags --libs varnock: $flags"
    rm -rf "$work/pkg-config"
    mkdir -p "$work/pkg-config"
    # shellcheck disable=SC2086 # the flags are words
    "$VARNOCK_CONSUMER_CXX" -std=c++17 "$src/consumer.cpp" -o "$work/pkg-config/consumer" $flags
    LD_LIBRARY_PATH=$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$work/pkg-config/consumer"
    ;;
add_subdirectory)
    need cmake
    # Kept between runs: the library's objects are built again only when they changed. A
    # cache made with other compilers is dropped: CMake would reset it and lose the arguments.
    cache=$work/add_subdirectory/CMakeCache.txt
    if [ -f "$cache" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$VARNOCK_CONSUMER_CXX" "$cache"; then
        rm -rf "$work/add_subdirectory"
    fi
    # The library's own project enables C as well.
    build_and_run add_subdirectory -DVARNOCK_SOURCE_TREE="$2" -DCMAKE_C_COMPILER="$VARNOCK_CONSUMER_CC"
    ;;
*)
    echo "consumers: unknown mode $mode" >&2
    exit 2
    ;;
esac
