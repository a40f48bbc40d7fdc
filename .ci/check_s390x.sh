#!/usr/bin/env bash
# Big-endian check: builds the programs and the test suite for s390x, runs
# the tests under qemu-user, then packs sample files with the s390x ferrow
# and with a native one and requires byte-identical archives, and unpacks
# the native archives with the s390x deferrow.
#
#   bash .ci/check_s390x.sh [NATIVE_BUILD_DIR]
#
# NATIVE_BUILD_DIR holds an existing native build (bin/ferrow in it);
# without it the programs are built natively into build-s390x-native.
set -euo pipefail
cd "$(dirname "$0")/.."

sysroot=/usr/s390x-linux-gnu
emulator=(qemu-s390x -L "$sysroot")
jobs=$(nproc)

echo "== packages for the s390x build"
packages=(cmake g++ libgtest-dev g++-s390x-linux-gnu qemu-user)
. .ci/common.sh
install_missing "${packages[@]}"

echo "== s390x build"
cmake -S . -B build-s390x -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake \
  -DRAVELIN_GTEST_FROM_SOURCE=ON -DRAVELIN_BENCH=OFF
cmake --build build-s390x -j"$jobs"

echo "== s390x tests under qemu"
# The command-line tests start the programs themselves: through qemu too.
FERROW_TEST_WRAPPER="${emulator[*]}" \
  ctest --test-dir build-s390x --output-on-failure -j"$jobs"

native=${1:-}
if [ -z "$native" ]; then
  echo "== native programs"
  native=build-s390x-native
  build_native_programs "$native"
fi
native_ferrow=$(realpath "$native/bin/ferrow")
s390x_ferrow=$(realpath build-s390x/bin/ferrow)
s390x_deferrow=$(realpath build-s390x/bin/deferrow)

echo "== sample files"
work=build-s390x/samples
rm -rf "$work"
mkdir -p "$work"
cp README.md "$work/readme.md"

# Bytes from bash's generator, which a seed makes repeatable.
random_bytes() {  # count seed
  local i hex out=""
  RANDOM=$2
  for ((i = 0; i < $1; i++)); do
    printf -v hex '\\x%02x' $((RANDOM & 255))
    out+=$hex
  done
  printf '%b' "$out"
}

# Six stretches of 64 KiB or so, each one block of the archive: random
# pieces that come back 20000 bytes later (beyond the near distances),
# numbered lines for short repeats and a random tail that matches nothing.
{
  for k in 0 1 2 3 4 5; do
    random_bytes 6000 $((k * 3 + 1)) >"$work/x"
    random_bytes 14000 $((k * 3 + 2)) >"$work/y"
    cat "$work/x" "$work/y" "$work/x" "$work/y" "$work/x"
    seq $((k * 1000)) $((k * 1000 + 1700))
    random_bytes 7000 $((k * 3 + 3))
  done
} >"$work/repeats.bin"
rm -f "$work/x" "$work/y"
ls -l "$work/readme.md" "$work/repeats.bin"

echo "== archives of the s390x ferrow equal the native ones"
(
  cd "$work"
  for name in readme.md repeats.bin; do
    for level in -1 -2; do
      "$native_ferrow" "$level" "$name" "$name$level.native.frw" >/dev/null
      "${emulator[@]}" "$s390x_ferrow" "$level" "$name" "$name$level.s390x.frw" >/dev/null
      cmp "$name$level.native.frw" "$name$level.s390x.frw"
      echo "$name $level: $(stat -c %s "$name$level.native.frw") bytes, identical"
    done
  done
)

echo "== the s390x deferrow unpacks the native archives"
(
  cd "$work"
  for name in readme.md repeats.bin; do
    for level in -1 -2; do
      rm -rf out
      mkdir out
      (cd out && "${emulator[@]}" "$s390x_deferrow" "../$name$level.native.frw" >/dev/null)
      cmp "$name" "out/$name"
      echo "$name $level: unpacked, identical"
    done
  done
  rm -rf out
)
