#!/usr/bin/env bash
# CI: the Debian packages ferrow, libravelin0 and libravelin-dev, built
# through the workflow preset `package` (prefix /usr, libraries in
# lib/<multiarch>). Checks the install tree of that build and each package
# (exact file lists, fields, dependencies), builds the consumer programs of
# tests/install_consumer/ against the tree, then installs the packages with
# dpkg, runs both programs and the consumers from /usr, checks the exports
# of the installed libravelin.so.0 and the globals of libravelin.a, and
# purges the packages again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ gcc pkg-config dpkg-dev file binutils gzip)
. .ci/common.sh
install_missing "${packages[@]}"

build=build-package
stage=$build/stage
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
consumers=tests/install_consumer

echo "== packages: cmake --workflow --preset package"
rm -rf "$build/packages"
cmake --workflow --preset package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
lib=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# What each package holds, under the prefix; the headers are those of
# include/ravelin/, whatever they are.
headers=()
for header in include/ravelin/*.h; do
  headers+=("$header")
done
files_ferrow=(
  bin/deferrow
  bin/ferrow
  bin/ravelin
  share/bash-completion/completions/deferrow
  share/bash-completion/completions/ferrow
  share/bash-completion/completions/ravelin
  share/doc/ferrow/copyright
  share/man/man1/deferrow.1.gz
  share/man/man1/ferrow.1.gz
  share/man/man1/ravelin.1.gz
)
files_libravelin0=(
  "$lib/libravelin.so.0"
  "$lib/libravelin.so.$version"
  share/doc/libravelin0/copyright
)
files_libravelin_dev=(
  "${headers[@]}"
  "$lib/cmake/ravelin/ravelin-config-version.cmake"
  "$lib/cmake/ravelin/ravelin-config.cmake"
  "$lib/cmake/ravelin/ravelin-targets-release.cmake"
  "$lib/cmake/ravelin/ravelin-targets.cmake"
  "$lib/libravelin.a"
  "$lib/libravelin.so"
  "$lib/pkgconfig/ravelin.pc"
  share/doc/libravelin-dev/copyright
)
package_names=(ferrow libravelin0 libravelin-dev)

# files_of PACKAGE: its file list, one a line.
files_of() {
  local list="files_${1//-/_}[@]"
  printf '%s\n' "${!list}"
}

# check_file_list WHAT PREFIX EXPECTED...: the list of files and links on
# stdin must be EXPECTED, each under PREFIX, and nothing else.
check_file_list() {
  local what=$1 prefix=$2 listed expected
  shift 2
  listed=$(sort)
  expected=$(printf "$prefix%s\n" "$@" | sort)
  if [ "$listed" != "$expected" ]; then
    echo "$what differs from the expected list (< expected, > found):" >&2
    diff <(echo "$expected") <(echo "$listed") >&2 || true
    exit 1
  fi
  echo "$what holds exactly the $# expected files"
}

# require_field DEB FIELD PATTERN: the control field must match the
# extended regular expression.
require_field() {
  local value
  value=$(dpkg-deb --field "$1" "$2")
  if ! grep -qE -- "$3" <<<"$value"; then
    echo "$(basename "$1"): $2 is '$value', which does not match '$3'" >&2
    exit 1
  fi
}

echo "== cmake --install $build --prefix $stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
all_files=()
for name in "${package_names[@]}"; do
  mapfile -t -O "${#all_files[@]}" all_files < <(files_of "$name")
done
(cd "$stage" && find . \( -type f -o -type l \) -printf '%P\n') |
  check_file_list "the install tree" "" "${all_files[@]}"
bash "$consumers/build_and_run.sh" "$stage" "$build/consumers-stage"

echo "== the packages"
debs=()
for name in "${package_names[@]}"; do
  deb=$(echo "$build/packages/${name}_${version}_"*.deb)
  [ -f "$deb" ] || { echo "no package $name in $build/packages" >&2; exit 1; }
  debs+=("$deb")
  dpkg-deb --field "$deb" Package Version Architecture Section Depends
  mapfile -t expected < <(files_of "$name")
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' |
    check_file_list "$name" "usr/" "${expected[@]}"
done
# The programs link the shared libravelin: ferrow needs libravelin0 of its
# own version beside the C and C++ run-time libraries. The development
# files need the shared library of their own version too, and libravelin0
# tells dpkg-shlibdeps so.
require_field "${debs[0]}" Depends 'libc6'
require_field "${debs[0]}" Depends "libravelin0 \(= $version\)"
require_field "${debs[1]}" Depends 'libc6'
require_field "${debs[1]}" Section '^libs$'
require_field "${debs[2]}" Depends "^libravelin0 \(= $version\)$"
require_field "${debs[2]}" Section '^libdevel$'
shlibs=$(dpkg-deb --ctrl-tarfile "${debs[1]}" | tar -xO ./shlibs)
if [ "$shlibs" != "libravelin 0 libravelin0 (= $version)" ]; then
  echo "libravelin0's shlibs file says '$shlibs'" >&2
  exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "== not root: dpkg -i / dpkg --purge of the packages skipped"
  exit 0
fi

echo "== dpkg -i ${debs[*]}"
work=$(mktemp -d)
installed=0
cleanup() {
  rm -rf "$work"
  if [ "$installed" = 1 ]; then
    echo "== dpkg --purge ${package_names[*]}"
    dpkg --purge "${package_names[@]}"
    installed=0
  fi
}
trap cleanup EXIT
dpkg -i "${debs[@]}"
installed=1
# Every file that dpkg put down, to check that it takes them away again
# (dpkg -L puts an empty line between two packages' lists).
mapfile -t owned < <(dpkg -L "${package_names[@]}" |
  while read -r path; do [ -z "$path" ] || [ -d "$path" ] || echo "$path"; done)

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
[ "$(command -v ravelin)" = /usr/bin/ravelin ]
/usr/bin/ravelin --version
/usr/bin/ravelin -c README.md | /usr/bin/ravelin -d | cmp - README.md
/usr/bin/ravelin -c "$work/sample" | cmp - "$work/sample.frw"
echo "packed and unpacked README.md with the installed programs, bytes unchanged"
if command -v man >/dev/null; then
  for page in ferrow deferrow ravelin; do
    found=$(man -w "$page")
    if [ "$found" != "/usr/share/man/man1/$page.1.gz" ] ||
       ! MANWIDTH=80 man "$page" 2>/dev/null | grep -q "$page"; then
      echo "man $page shows '$found', not the installed page" >&2
      exit 1
    fi
  done
  echo "man ferrow, man deferrow and man ravelin show the installed pages"
fi

bash "$consumers/build_and_run.sh" /usr "$work/consumers"
bash "$consumers/check_exports.sh" "/usr/$lib/libravelin.so.0" /usr/include/ravelin
bash "$consumers/check_static_symbols.sh" "/usr/$lib/libravelin.a" /usr/include "$work/static-symbols"

cleanup
trap - EXIT
left=()
for path in "${owned[@]}"; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done
for name in "${package_names[@]}"; do
  if dpkg -s "$name" >/dev/null 2>&1; then
    left+=("package $name")
  fi
done
if [ ${#left[@]} -gt 0 ]; then
  echo "dpkg --purge left behind: ${left[*]}" >&2
  exit 1
fi
echo "packages removed, with all ${#owned[@]} of their files"
