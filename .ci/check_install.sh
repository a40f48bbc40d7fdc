#!/usr/bin/env bash
# CI: the release build through the workflow preset, its install tree (exact
# file list, a consumer program built through the CMake package and through
# pkg-config), then the Debian package: installed with dpkg, both programs
# and the consumers run from /usr, removed again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ gcc pkg-config dpkg-dev file)
. .ci/common.sh
install_missing "${packages[@]}"

build=build-release
stage=$build/stage
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Everything an install puts down, and nothing else.
expected=(
  bin/deferrow
  bin/ferrow
  include/codec/codec.h
  lib/cmake/ravelin/ravelin-config-version.cmake
  lib/cmake/ravelin/ravelin-config.cmake
  lib/cmake/ravelin/ravelin-targets-release.cmake
  lib/cmake/ravelin/ravelin-targets.cmake
  lib/libravelin.a
  lib/pkgconfig/ravelin.pc
  share/man/man1/deferrow.1
  share/man/man1/ferrow.1
)

# Compares the file list on stdin with the expected one under prefix $1.
check_file_list() {
  local listed
  listed=$(sort)
  if [ "$listed" != "$(printf "$1%s\n" "${expected[@]}" | sort)" ]; then
    echo "installed files differ from the expected list:" >&2
    diff <(printf "$1%s\n" "${expected[@]}" | sort) <(echo "$listed") >&2 || true
    exit 1
  fi
}

echo "== release build: cmake --workflow --preset release"
cmake --workflow --preset release

echo "== cmake --install $build --prefix $stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage"
(cd "$stage" && find . -type f -printf '%P\n') | check_file_list ""
echo "install tree holds exactly the ${#expected[@]} expected files"

bash tests/install_consumer/build_and_run.sh "$stage" "$build/consumers"

echo "== cpack -G DEB"
rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package"
deb=$(echo "$build"/package/ferrow_*.deb)
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends
depends=$(dpkg-deb --field "$deb" Depends)
case "$depends" in
  *libc6*) ;;
  *) echo "the package does not depend on libc6: '$depends'" >&2; exit 1 ;;
esac
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' |
  check_file_list "usr/"
echo "package holds exactly the ${#expected[@]} expected files under /usr"

if [ "$(id -u)" -ne 0 ]; then
  echo "== not root: dpkg -i / dpkg -r of the package skipped"
  exit 0
fi

echo "== dpkg -i $deb"
work=$(mktemp -d)
installed=0
cleanup() {
  rm -rf "$work"
  if [ "$installed" = 1 ]; then
    echo "== dpkg -r ferrow"
    dpkg -r ferrow
    installed=0
  fi
}
trap cleanup EXIT
dpkg -i "$deb"
installed=1

echo "== installed programs from /usr/bin"
[ "$(command -v ferrow)" = /usr/bin/ferrow ]
[ "$(command -v deferrow)" = /usr/bin/deferrow ]
/usr/bin/ferrow --version
/usr/bin/deferrow --version
mkdir "$work/unpacked"
cp README.md "$work/sample"
(cd "$work" && /usr/bin/ferrow sample sample.frw)
(cd "$work/unpacked" && /usr/bin/deferrow ../sample.frw)
cmp README.md "$work/unpacked/sample"
echo "packed and unpacked README.md with the installed programs, bytes unchanged"

bash tests/install_consumer/build_and_run.sh /usr "$work/consumers"

cleanup
trap - EXIT
if [ -e /usr/bin/ferrow ] || [ -e /usr/lib/libravelin.a ] || dpkg -s ferrow >/dev/null 2>&1; then
  echo "dpkg -r ferrow left the package or its files behind" >&2
  exit 1
fi
echo "package removed"
