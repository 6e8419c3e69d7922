#!/bin/sh
# The launch-cost benchmark: builds the launcher, the probe, the floor, the do-nothing program and
# the driver, then runs the driver in a Wine session of its own and prints its figures.
#   tools/bench.sh [build folder] [-- driver options such as --rounds 80]
# The build folder defaults to build-bench, apart from the tests' build, so that the benchmark's
# Wine session never meets a ctest run's.
set -eu
cd "$(dirname "$0")/.."

build=build-bench
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-clang.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target bench_programs

# shellcheck disable=SC1091
. "$build/bench/programs.sh"

# A Unix path as Wine's Z: drive shows it.
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

state=$(pwd)/$build/bench-wine
sh tests/wine/session.sh start "$state" >/dev/null
trap 'sh tests/wine/session.sh stop "$state"' EXIT INT TERM

# shellcheck disable=SC1091
. "$state/env"

echo "Launch cost under $(/usr/lib/wine/wine64 --version), $(nproc) cores; commit $(git rev-parse --short HEAD)"
/usr/lib/wine/wine64 "$driver" \
  --launcher "$(windows_path "$launcher")" --probe "$(windows_path "$probe")" \
  --floor "$(windows_path "$floor")" --idle "$(windows_path "$idle")" "$@" </dev/null
