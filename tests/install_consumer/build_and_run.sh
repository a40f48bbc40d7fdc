#!/usr/bin/env bash
# Builds the consumer program against an installed tree twice, through the
# CMake package and through pkg-config with a plain compiler command, and
# runs both builds.
# Usage: build_and_run.sh install-prefix work-directory
# CC picks the C compiler (default cc).
set -euo pipefail
prefix=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cc=${CC:-cc}

echo "== consumer through find_package(ravelin), CMAKE_PREFIX_PATH=$prefix"
rm -rf "$work/cmake"
cmake -S "$here" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
# The package must come from the tree under test, not from elsewhere on the machine.
found=$(sed -n 's/^ravelin_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
if [ "$found" != "$prefix/lib/cmake/ravelin" ]; then
  echo "find_package(ravelin) took $found, not the one under $prefix" >&2
  exit 1
fi
cmake --build "$work/cmake"
"$work/cmake/consumer"

echo "== consumer through pkg-config, PKG_CONFIG_PATH=$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
version=$(pkg-config --modversion ravelin)
flags=$(pkg-config --cflags --libs ravelin)
echo "pkg-config --cflags --libs ravelin: $flags"
# shellcheck disable=SC2086  # the flags are a word list
"$cc" -Wall -Wextra -Werror -DEXPECTED_VERSION="\"$version\"" \
  "$here/consumer.c" $flags -o "$work/consumer-pkg-config"
"$work/consumer-pkg-config"
