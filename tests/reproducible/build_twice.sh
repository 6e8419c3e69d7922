#!/bin/sh
# Builds the Torvane target from two copies of the source tree, at different depths and with
# differently named build folders, and compares the two Torvane.exe byte for byte. The copies have
# no .git, so the revision comes from TORVANE_REVISION, as in any build outside git.
# Usage: build_twice.sh SOURCE BINARY CMAKE GENERATOR BUILD_TYPE PYTHON CHECK_PE
set -eu
source=$1 outer_binary=$2 cmake=$3 generator=$4 build_type=$5 python=$6 check_pe=$7
revision=0123456789abcdef0123456789abcdef01234567

work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
first=$work/a
second=$work/b/at/another/depth/torvane-source
mkdir -p "$first" "$second"

set -- --exclude=./.git --exclude='./build*' --exclude=./out --exclude='*/__pycache__'
case $outer_binary in
  "$source"/*) set -- "$@" --exclude="./${outer_binary#"$source"/}" ;;
esac
tar -C "$source" "$@" -cf - . | tar -C "$first" -xf -
# The second copy is taken from the first, so both hold the same bytes even while the tree changes.
cp -a "$first/." "$second"

build() {  # build TREE BINARY
  if ! "$cmake" -S "$1" -B "$2" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-clang.cmake" \
      -DCMAKE_BUILD_TYPE="$build_type" -DTORVANE_REVISION="$revision" -DBUILD_TESTING=OFF \
      >"$work/log" 2>&1 ||
     ! "$cmake" --build "$2" --target Torvane --parallel 4 >>"$work/log" 2>&1; then
    cat "$work/log"
    echo "FAIL: building $1 in $2"
    exit 1
  fi
}
build "$first" "$work/a-out"
build "$second" "$work/b/obj/x64"

one=$work/a-out/tools/launcher/Torvane.exe
two=$work/b/obj/x64/tools/launcher/Torvane.exe
if ! cmp -s "$one" "$two"; then
  echo "FAIL: the two builds differ ($(cmp -l "$one" "$two" | wc -l) bytes); first differences (offset, octal bytes):"
  cmp -l "$one" "$two" | head -20
  exit 1
fi
echo "identical: $(wc -c <"$one") bytes"

# The build outside git is a complete one: its image passes the same checks, revision included.
"$python" "$check_pe" "$one" --revision="$revision" --source-dir="$first" --binary-dir="$work/a-out" \
  --icon="$first/tools/launcher/res/Torvane.ico"
