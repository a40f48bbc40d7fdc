#!/usr/bin/env bash
# Builds libravelin inside another project (subproject/), as add_subdirectory
# and FetchContent users do: that project must get the library alone, every
# target of it ravelin-prefixed, and no install rules; then builds and runs
# the consumer programs against the shared and the static library.
# Usage: build_as_subproject.sh source-tree work-directory
# CC and CXX pick the compilers (default cc and c++).
set -euo pipefail
source_tree=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"/*
cmake -S "$here/subproject" -B "$work" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="${CC:-cc}" -DCMAKE_CXX_COMPILER="${CXX:-c++}" \
  -DRAVELIN_SOURCE_DIR="$source_tree" >/dev/null
# The targets that libravelin's folders define, taken from the build system.
# Left out: the make rules for single files, CMake's own and the consumers.
targets=$(cmake --build "$work" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' |
  grep -vE '[./]|^(all|clean|depend|edit_cache|rebuild_cache|list_install_components|install.*|test)$' |
  grep -vE '_consumer_(shared|static)$' || true)
unexpected=$(echo "$targets" | grep -vE '^ravelin(_[a-z_]+)?$' || true)
if [ -n "$unexpected" ]; then
  echo "libravelin as a subproject brings targets outside its prefix:" $unexpected >&2
  exit 1
fi
if grep -q 'ferrow\|deferrow\|gtest' <<<"$targets"; then
  echo "libravelin as a subproject builds more than the library:" $targets >&2
  exit 1
fi
if grep -q 'file(INSTALL' "$work/ravelin/cmake_install.cmake"; then
  echo "libravelin as a subproject installs files of its own" >&2
  exit 1
fi
echo "libravelin as a subproject: targets" $targets
cmake --build "$work" >/dev/null
for binary in "$work"/*_shared "$work"/*_static; do
  echo "-- $(basename "$binary")"
  "$binary"
done
