#!/bin/sh
# Configures, builds and runs every test (under Wine, on its own virtual display).
set -eu
cd "$(dirname "$0")/.."
cmake --preset default
cmake --build --preset default
ctest --preset default "$@"
