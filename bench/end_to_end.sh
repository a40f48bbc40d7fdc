#!/usr/bin/env bash
# Times ferrow and deferrow as whole processes against lz4 -1 and lz4 -d on
# one large file held in the page cache, then takes the peak resident size
# of both programs on that file and on one four times larger.
#
#   bench/end_to_end.sh [BUILD_DIR [CORPUS_DIR...]]
#
# BUILD_DIR holds bin/ferrow and bin/deferrow (default: build).
# The big files are copies of the corpus folders (default: the canterbury
# and calgary corpora next to the repository) laid end to end up to
# BIG_MB megabytes (default 256) and 4 x BIG_MB. Everything is written
# below a fresh folder in ${TMPDIR:-/tmp} and removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
corpora=("$@")
if [ ${#corpora[@]} -eq 0 ]; then
  corpora=("$root/../shared/corpus/canterbury" "$root/../shared/corpus/calgary")
fi
big_mb=${BIG_MB:-256}
ferrow=$build/bin/ferrow
deferrow=$build/bin/deferrow
for program in "$ferrow" "$deferrow"; do
  [ -x "$program" ] || { echo "error: $program not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/end_to_end.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Writes the corpus files end to end, again and again, until the file
# holds at least $2 megabytes.
make_big_file() {
  local target=$1 megabytes=$2 seed=$work/seed
  : > "$seed"
  local dir
  for dir in "${corpora[@]}"; do
    [ -d "$dir" ] && find "$dir" -type f | sort | xargs cat >> "$seed"
  done
  [ -s "$seed" ] || { echo "error: no corpus files in ${corpora[*]}" >&2; exit 1; }
  : > "$target"
  while [ "$(stat -c %s "$target")" -lt $((megabytes * 1000000)) ]; do
    cat "$seed" >> "$target"
  done
  rm -f "$seed"
}

have() { command -v "$1" >/dev/null 2>&1; }

# Runs commands as whole processes: hyperfine when present, else bash's
# time over three runs. $1 is the preparation run before every timed run.
time_commands() {
  local prepare=$1
  shift
  if have hyperfine; then
    hyperfine -N --warmup 1 --runs 10 --prepare "$prepare" --style basic "$@"
  else
    echo "hyperfine not found: three runs each with bash's time"
    local command
    for command in "$@"; do
      echo "$command"
      for _ in 1 2 3; do
        sh -c "$prepare"
        TIMEFORMAT="  %R s wall, %U s user, %S s system"
        time sh -c "$command" >/dev/null
      done
    done
  fi
}

# The peak resident size of one run, in kilobytes.
peak_rss_kb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  else
    echo "n/a (no /usr/bin/time)"
  fi
}

cd "$work"
mkdir out
make_big_file big "$big_mb"
echo "input: $(stat -c %s big) bytes in $work/big"

lz4_pack=()
lz4_unpack=()
if have lz4; then
  lz4_pack=("lz4 -q -f -1 big big.lz4")
  lz4_unpack=("lz4 -q -f -d ../big.lz4 big")
else
  echo "lz4 not found: ferrow and deferrow are timed alone"
fi

echo
echo "== packing"
# Each run starts with nothing left to write back from the one before.
time_commands "rm -f big.frw big1.frw big.lz4 && sync" \
  "$ferrow big big.frw" "$ferrow -1 big big1.frw" "${lz4_pack[@]}"
"$ferrow" big big.frw >/dev/null
"$ferrow" -1 big big1.frw >/dev/null
[ ${#lz4_pack[@]} -eq 0 ] || lz4 -q -f -1 big big.lz4
ls -l big big.frw big1.frw big.lz4 2>/dev/null | awk '{print "  " $5, $NF}'

echo
echo "== unpacking (in out/)"
cd out
time_commands "rm -f big && sync" \
  "$deferrow ../big.frw" "$deferrow ../big1.frw" "${lz4_unpack[@]}"
rm -f big
"$deferrow" ../big.frw >/dev/null
cmp big ../big && echo "  deferrow gives back the input byte for byte"
rm -f big
cd ..

echo
echo "== peak resident size (kB)"
echo "  ${big_mb} MB:  ferrow $(peak_rss_kb "$ferrow" big big.frw)," \
  "deferrow $(cd out && rm -f big && peak_rss_kb "$deferrow" ../big.frw)"
rm -f big.frw big1.frw big.lz4 out/big
make_big_file big $((big_mb * 4))
echo "  $((big_mb * 4)) MB: ferrow $(peak_rss_kb "$ferrow" big big.frw)," \
  "deferrow $(cd out && rm -f big && peak_rss_kb "$deferrow" ../big.frw)"
