#!/usr/bin/env bash
# Times ferrow and deferrow as whole processes against lz4 -1 and lz4 -d,
# zstd -1 -T0 and zstd -d, pigz -1 and pigz -d (those found) on one large
# file held in the page cache, then takes the peak resident size of both
# programs on that file and on one four times larger.
#
#   bench/end_to_end.sh [--csv FILE] [BUILD_DIR [CORPUS_DIR...]]
#
# --csv FILE writes the timings there as CSV as well (hyperfine needed):
# name, phase, command, input and output bytes, mean, standard deviation
# and median wall time in seconds, runs, CPU, and this script's command.
# BUILD_DIR holds bin/ferrow and bin/deferrow (default: build).
# The big files are copies of the corpus folders (default: the canterbury
# and calgary corpora next to the repository) laid end to end up to
# BIG_MB megabytes (default 256) and 4 x BIG_MB. Everything is written
# below a fresh folder in ${TMPDIR:-/tmp} and removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
invocation="bash bench/end_to_end.sh $*"
# Named as run under taskset when the script may use fewer processors
# than are online.
allowed=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //') || true
if [ -n "$allowed" ] && [ "$allowed" != "$(cat /sys/devices/system/cpu/online 2>/dev/null)" ]; then
  invocation="taskset -c $allowed $invocation"
fi
csv=
if [ "${1:-}" = --csv ]; then
  [ -n "${2:-}" ] || { echo "error: --csv needs a file name" >&2; exit 2; }
  csv=$(realpath -m "$2")
  shift 2
  command -v hyperfine >/dev/null 2>&1 ||
    { echo "error: --csv needs hyperfine" >&2; exit 1; }
fi
build=$(cd "${1:-$root/build}" && pwd)
shift || true
corpora=()
for dir in "$@"; do corpora+=("$(realpath -m "$dir")"); done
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

# Writes the corpus files end to end, again and again, and cuts the file
# at $2 megabytes.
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
  truncate -s $((megabytes * 1000000)) "$target"
  rm -f "$seed"
}

have() { command -v "$1" >/dev/null 2>&1; }

runs=10

# Runs commands as whole processes: hyperfine when present, else bash's
# time over three runs. $1 is the preparation run before every timed run,
# $2 a file for hyperfine's CSV export (or empty), then name and command
# pairs.
time_commands() {
  local prepare=$1 export=$2
  shift 2
  if have hyperfine; then
    local named=() exporting=()
    while [ $# -gt 0 ]; do named+=(-n "$1" "$2"); shift 2; done
    [ -z "$export" ] || exporting=(--export-csv "$export")
    hyperfine -N --warmup 1 --runs "$runs" --prepare "$prepare" --style basic \
      "${exporting[@]}" "${named[@]}"
  else
    echo "hyperfine not found: three runs each with bash's time"
    while [ $# -gt 0 ]; do
      echo "$1: $2"
      for _ in 1 2 3; do
        sh -c "$prepare"
        TIMEFORMAT="  %R s wall, %U s user, %S s system"
        time sh -c "$2" >/dev/null
      done
      shift 2
    done
  fi
}

# "AMD EPYC, family 26 model 2", as ravelin_bench names the processor.
cpu_name() {
  awk -F': *' '/^model name/ && !n {n=$2} /^cpu family/ && !f {f=$2}
    /^model[ \t]*:/ && !m {m=$2}
    END {printf "%s", n ? n : "unknown"; if (f != "" && m != "") printf ", family %s model %s", f, m}' \
    /proc/cpuinfo 2>/dev/null || echo unknown
}

# Appends one phase's rows to the CSV: $1 the phase, $2 hyperfine's export,
# then name, command and archive triples in the order they were timed.
# Both phases give the big file's size as input and the archive's as output.
append_csv() {
  [ -n "$csv" ] || return 0
  local phase=$1 export=$2 line=2
  shift 2
  while [ $# -gt 0 ]; do
    local stats
    stats=$(sed -n "${line}p" "$export" | awk -F, '{print $2 "," $3 "," $4}')
    printf '%s,%s,"%s",%s,%s,%s,%s,"%s","%s"\n' "$1" "$phase" "$2" \
      "$(stat -c %s "$work/big")" "$(stat -c %s "$work/$3")" "$stats" "$runs" \
      "$(cpu_name)" "$invocation" >> "$csv"
    line=$((line + 1))
    shift 3
  done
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

# Name, command and archive of every packing run, then of every unpacking
# run (in out/, from the archive in the folder above or a copy in out/).
pack=("ferrow" "$ferrow big big.frw" big.frw
      "ferrow -1" "$ferrow -1 big big1.frw" big1.frw
      "ferrow --fast" "$ferrow --fast big bigf.frw" bigf.frw)
unpack=("deferrow" "$deferrow ../big.frw" big.frw
        "deferrow -T 1" "$deferrow -T 1 ../big.frw" big.frw
        "deferrow (-1 archive)" "$deferrow ../big1.frw" big1.frw
        "deferrow (--fast archive)" "$deferrow ../bigf.frw" bigf.frw)
if have lz4; then
  pack+=("lz4 -1" "lz4 -q -f -1 big big.lz4" big.lz4)
  unpack+=("lz4 -d" "lz4 -q -f -d ../big.lz4 big" big.lz4)
else
  echo "lz4 not found: left out"
fi
if have zstd; then
  pack+=("zstd -1 -T0" "zstd -q -f -1 -T0 big -o big.zst" big.zst)
  unpack+=("zstd -d" "zstd -q -f -d ../big.zst -o big" big.zst)
else
  echo "zstd not found: left out"
fi
if have pigz; then
  pack+=("pigz -1" "pigz -q -f -k -1 big" big.gz)
  unpack+=("pigz -d" "pigz -q -f -k -d big.gz" big.gz)
else
  echo "pigz not found: left out"
fi
# The name and command pairs of a list of triples.
pairs() { while [ $# -gt 0 ]; do printf '%s\0%s\0' "$1" "$2"; shift 3; done; }
mapfile -d '' pack_pairs < <(pairs "${pack[@]}")
mapfile -d '' unpack_pairs < <(pairs "${unpack[@]}")
[ -z "$csv" ] || echo 'name,phase,command,input_bytes,output_bytes,mean_s,stddev_s,median_s,runs,cpu,run' > "$csv"

echo
echo "== packing"
# Each run starts with nothing left to write back from the one before.
time_commands "rm -f big.frw big1.frw bigf.frw big.lz4 big.zst big.gz && sync" \
  "$work/pack.csv" "${pack_pairs[@]}"
for ((i = 1; i < ${#pack[@]}; i += 3)); do sh -c "${pack[i]}" >/dev/null; done
append_csv pack "$work/pack.csv" "${pack[@]}"
ls -l big big.frw big1.frw bigf.frw big.lz4 big.zst big.gz 2>/dev/null |
  awk '{print "  " $5, $NF}'
[ ! -f big.gz ] || cp big.gz out/big.gz

echo
echo "== unpacking (in out/)"
cd out
time_commands "rm -f big && sync" "$work/unpack.csv" "${unpack_pairs[@]}"
append_csv unpack "$work/unpack.csv" "${unpack[@]}"
rm -f big big.gz
"$deferrow" ../big.frw >/dev/null
cmp big ../big && echo "  deferrow gives back the input byte for byte"
rm -f big
cd ..

echo
echo "== peak resident size (kB)"
echo "  ${big_mb} MB:  ferrow $(peak_rss_kb "$ferrow" big big.frw)," \
  "deferrow $(cd out && rm -f big && peak_rss_kb "$deferrow" ../big.frw)"
rm -f big.frw big1.frw bigf.frw big.lz4 big.zst big.gz out/big
make_big_file big $((big_mb * 4))
echo "  $((big_mb * 4)) MB: ferrow $(peak_rss_kb "$ferrow" big big.frw)," \
  "deferrow $(cd out && rm -f big && peak_rss_kb "$deferrow" ../big.frw)"
