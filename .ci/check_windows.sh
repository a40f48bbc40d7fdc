#!/usr/bin/env bash
# CI: the Windows build. Cross-compiles both programs and the tests with
# MinGW-w64, runs the whole test suite under Wine, and checks that
# ferrow.exe writes the same archive bytes as the native ferrow, that
# deferrow.exe gives the file back, and that it reads an archive past
# 2 GiB.
#
# Usage: .ci/check_windows.sh [native-build-dir]
# The native build dir must hold bin/ferrow; without one the script
# builds the two programs into build-native.
set -euo pipefail
cd "$(dirname "$0")/.."

native_dir=${1:-}
jobs=$(nproc)
started=$SECONDS

step() {
  echo "== $* ($((SECONDS - started)) s so far)"
}

step "installing what a fresh machine may lack"
packages=(cmake g++ g++-mingw-w64-x86-64 wine64 googletest)
. .ci/common.sh
install_missing "${packages[@]}"

# Debian's wine64 package keeps its loader and server outside PATH; the
# wine package, where installed, puts commands on it.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

build=build-windows
mkdir -p "$build"
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
# Ends the Wine server of this prefix (and with it any process left in
# it) however the script ends.
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

step "Wine prefix in $WINEPREFIX"
"$wine" wineboot -i </dev/null >/dev/null 2>&1
"$wineserver" -w
# One server and one set of Wine's own system processes for all the short
# test processes. The system processes are started here, away from any
# pipe: started by the first test program they would inherit its standard
# error and hold the pipe of whoever reads it (CMake's test discovery, for
# one) open until they end.
"$wineserver" -p
"$wine" wineboot </dev/null >/dev/null 2>&1
# No debugger started at a crash: with Wine's own (winedbg --auto) a thread
# that crashes on its way out can leave the process with status 0, and the
# test would pass; without one the status is the exception's.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Auto /t REG_SZ /d 0 /f </dev/null >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /t REG_SZ /d '' /f </dev/null >/dev/null 2>&1

step "cross build into $build"
cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DRAVELIN_GTEST_FROM_SOURCE=ON -DRAVELIN_BENCH=OFF
cmake --build "$build" -j"$jobs"

step "test suite under Wine"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

if [ -z "$native_dir" ]; then
  native_dir=build-native
  step "native programs into $native_dir"
  build_native_programs "$native_dir"
fi
native_ferrow="$PWD/$native_dir/bin/ferrow"
if [ ! -x "$native_ferrow" ]; then
  echo "no native ferrow at $native_ferrow" >&2
  exit 1
fi
windows_ferrow="$PWD/$build/bin/ferrow.exe"
windows_deferrow="$PWD/$build/bin/deferrow.exe"

step "archives of ferrow.exe equal those of the native ferrow"
work="$build/round-trip"
rm -rf "$work"
mkdir -p "$work/input" "$work/unpacked"
# Text, bytes that do not compress (gzip's output) and zeros, the same on
# every run: blocks that shrink and blocks that do not, and a last block of
# 17 bytes, which is stored.
sample="$work/input/sample.bin"
text="$work/text"
cat README.md lib/codec/*.cpp lib/codec/*.h lib/archive/*.cpp programs/ferrow/*.cpp \
  programs/deferrow/*.cpp tests/*/*.cpp > "$text"
{ cat "$text"; gzip -9n -c "$text"; head -c 200000 /dev/zero; cat "$text"; } > "$sample"
size=$(stat -c %s "$sample")
cat "$text" "$text" > "$text.twice"
head -c $(( (size / 65536 + 1) * 65536 + 17 - size )) "$text.twice" >> "$sample"
echo "sample of $(stat -c %s "$sample") bytes"
for level in 1 2; do
  (cd "$work/input" && "$native_ferrow" -$level sample.bin ../native-$level.frw >/dev/null)
  # The Windows program is given a path with a backslash: the stored name
  # is what follows it, the same as the native program's.
  (cd "$work" && "$wine" "$windows_ferrow" -$level 'input\sample.bin' windows-$level.frw >/dev/null)
  cmp "$work/native-$level.frw" "$work/windows-$level.frw"
  echo "level $level: $(stat -c %s "$work/windows-$level.frw") bytes, identical"
done

step "deferrow.exe gives the file back"
(cd "$work/unpacked" && "$wine" "$windows_deferrow" ../windows-2.frw >/dev/null)
cmp "$sample" "$work/unpacked/sample.bin"
echo "sample.bin restored byte for byte"

step "deferrow.exe reads an archive past 2 GiB"
# The signature, a chunk of an unknown kind whose payload ends past 2 GiB
# (sparse, so made at once), then the chunks of a small archive: with
# 32-bit positions the archive reads as empty. Cut one byte short, it must
# be reported as cut off.
large="$work/large"
rm -rf "$large"
mkdir -p "$large/unpacked"
printf 'twenty stored bytes.' > "$large/small.txt"
(cd "$large" && "$native_ferrow" small.txt small.frw >/dev/null)
le32() {
  printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
    $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
payload=$(((1 << 31) + 4096))
{ head -c 8 "$large/small.frw"; le32 2; le32 "$payload"; le32 0; le32 0; } > "$large/big.frw"
truncate -s $((24 + payload)) "$large/big.frw"
tail -c +9 "$large/small.frw" >> "$large/big.frw"
(cd "$large/unpacked" && "$wine" "$windows_deferrow" ../big.frw >/dev/null)
cmp "$large/small.txt" "$large/unpacked/small.txt"
echo "small.txt restored from behind $(stat -c %s "$large/big.frw") bytes"
truncate -s $((24 + payload - 1)) "$large/big.frw"
status=0
(cd "$large/unpacked" && "$wine" "$windows_deferrow" ../big.frw > ../cut.out) || status=$?
if [ "$status" -ne 255 ] || ! grep -q "Error: the archive is cut off." "$large/cut.out"; then
  echo "the archive cut inside its large chunk gave status $status:" >&2
  cat "$large/cut.out" >&2
  exit 1
fi
echo "cut one byte short: reported, status 255"
rm -rf "$large"

step "done in $((SECONDS - started)) s"
