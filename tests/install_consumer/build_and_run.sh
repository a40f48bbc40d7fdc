#!/usr/bin/env bash
# Builds every consumer program (each .c file beside this script) against an
# installed tree four ways and runs each build:
#   - through the CMake package, against ravelin::ravelin (the shared
#     library) and against ravelin::ravelin_static;
#   - through pkg-config with a plain compiler command, against
#     libravelin.so and, with -Wl,-Bstatic, against libravelin.a.
# A shared build must load libravelin.so.0 from the tree under test, a
# static one must not load it at all. For the prefix /usr nothing points
# the tools at the tree: CMake and pkg-config must find it by themselves.
# Usage: build_and_run.sh install-prefix work-directory
# CC picks the C compiler (default cc).
set -euo pipefail
prefix=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cc=${CC:-cc}

# The tree's library directory: lib/, or lib/<multiarch>/ under /usr.
pc_file=$(find "$prefix/lib" "$prefix/lib64" -maxdepth 3 -path '*/pkgconfig/ravelin.pc' \
  -print -quit 2>/dev/null)
if [ -z "$pc_file" ]; then
  echo "no pkgconfig/ravelin.pc under $prefix/lib" >&2
  exit 1
fi
libdir=$(dirname "$(dirname "$pc_file")")
consumers=()
for source in "$here"/*.c; do
  consumers+=("$(basename "$source" .c)")
done
echo "== consumers ${consumers[*]} against $prefix (libraries in $libdir)"

# check_and_run BINARY KIND: runs BINARY after checking where (KIND shared)
# or that (KIND static) it does not load libravelin.so.0 from.
check_and_run() {
  local loaded
  loaded=$(ldd "$1" | awk '$1 == "libravelin.so.0" { print $3 }')
  if [ "$2" = shared ]; then
    if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$libdir/libravelin.so.0")" ]; then
      echo "$1 loads libravelin.so.0 from '$loaded', not from $libdir" >&2
      exit 1
    fi
  elif [ -n "$loaded" ]; then
    echo "$1 is linked statically but loads $loaded" >&2
    exit 1
  fi
  echo "-- $(basename "$1") ($2)"
  "$1"
}

echo "== through find_package(ravelin)"
cmake_args=(-DCMAKE_C_COMPILER="$cc")
if [ "$prefix" != /usr ]; then
  cmake_args+=(-DCMAKE_PREFIX_PATH="$prefix")
fi
rm -rf "$work/cmake"
cmake -S "$here" -B "$work/cmake" "${cmake_args[@]}" >/dev/null
# The package must come from the tree under test, not from elsewhere on the machine.
found=$(sed -n 's/^ravelin_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
if [ "$(realpath "$found")" != "$(realpath "$libdir/cmake/ravelin")" ]; then
  echo "find_package(ravelin) took $found, not the one in $libdir" >&2
  exit 1
fi
cmake --build "$work/cmake" >/dev/null
for consumer in "${consumers[@]}"; do
  check_and_run "$work/cmake/${consumer}_shared" shared
  check_and_run "$work/cmake/${consumer}_static" static
done

echo "== through pkg-config"
if [ "$prefix" != /usr ]; then
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
fi
version=$(pkg-config --modversion ravelin)
cflags=$(pkg-config --cflags ravelin)
libs=$(pkg-config --libs ravelin)
static_libs=$(pkg-config --libs --static ravelin)
echo "pkg-config ravelin $version: --cflags '$cflags' --libs '$libs' --libs --static '$static_libs'"
mkdir -p "$work/pkg-config"
for consumer in "${consumers[@]}"; do
  binary=$work/pkg-config/$consumer
  # shellcheck disable=SC2086  # the flags are word lists
  "$cc" -Wall -Wextra -Werror -pedantic -DEXPECTED_VERSION="\"$version\"" $cflags \
    "$here/$consumer.c" $libs -o "${binary}_shared"
  # shellcheck disable=SC2086
  "$cc" -Wall -Wextra -Werror -pedantic -DEXPECTED_VERSION="\"$version\"" $cflags \
    "$here/$consumer.c" -Wl,-Bstatic $static_libs -Wl,-Bdynamic -o "${binary}_static"
  LD_LIBRARY_PATH="$libdir" check_and_run "${binary}_shared" shared
  check_and_run "${binary}_static" static
done
