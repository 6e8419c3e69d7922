#!/bin/sh
# Installs every Debian 12 package the build, the tests and the demo need (docs/make-pictures.sh
# installs the fonts for the pictures itself). Safe to run again.
set -eu

packages="
  clang-19 lld-19 clang-format-19 clang-tidy-19
  g++-mingw-w64-x86-64-posix
  cmake ninja-build googletest
  wine64 xvfb xauth
  python3 python3-pefile
  git ca-certificates
"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $packages
