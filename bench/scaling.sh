#!/usr/bin/env bash
# Wall time of ferrow and deferrow as whole processes against the thread
# count (1, 2, 4, 8, every processor the process may run on, and 0: the
# default, which is capped), on one file held in the page cache; prints a
# Markdown table of hyperfine medians.
#
#   bench/scaling.sh FILE [BUILD_DIR]
#
# BUILD_DIR holds bin/ferrow and bin/deferrow (default: build).
# The archive and the extracted file are written in a fresh folder beside
# FILE's folder's file system default ($TMPDIR, else /tmp) and removed at
# the end; every run writes a new file (the one before is removed first).
# RUNS sets hyperfine's runs per count (default 10).
set -euo pipefail

input=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${2:-$root/build}" && pwd)
runs=${RUNS:-10}
ferrow=$build/bin/ferrow
deferrow=$build/bin/deferrow
for program in "$ferrow" "$deferrow" "$(command -v hyperfine)"; do
  [ -x "$program" ] || { echo "error: $program missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
name=$(basename "$input")
cat "$input" > /dev/null  # into the page cache
"$ferrow" -T 1 "$input" "$work/archive.frw" > /dev/null

# median_of COMMAND PREPARE: hyperfine's median wall time in seconds.
median_of() {
  hyperfine --style none --warmup 2 --runs "$runs" --prepare "$2" \
    --export-json "$work/result.json" "$1" > /dev/null
  python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' \
    "$work/result.json"
}

echo "$(basename "$input"): $(stat -c %s "$input") bytes; $(nproc) processors available; medians of $runs runs"
echo "($(lscpu | sed -n 's/^Model name: *//p'); nothing pinned; load average $(cut -d' ' -f1 /proc/loadavg) at the start)"
echo
echo "| threads | ferrow s | ferrow speed-up | deferrow s | deferrow speed-up |"
echo "|---:|---:|---:|---:|---:|"
pack_one="" unpack_one=""
every=$(nproc)
for threads in 1 2 4 8 "$every" 0; do
  pack=$(median_of "$ferrow -T $threads $input $work/new.frw" "rm -f $work/new.frw")
  unpack=$(median_of "cd $work/out && $deferrow -T $threads $work/archive.frw" \
    "rm -f $work/out/$name")
  if [ -z "$pack_one" ]; then pack_one=$pack unpack_one=$unpack; fi
  label=$threads
  [ "$threads" = "$every" ] && label="$every (all)"
  [ "$threads" = 0 ] && label="0 (default)"
  python3 -c 'import sys; p,u,p1,u1=map(float,sys.argv[2:]); print("| %s | %.3f | %.2fx | %.3f | %.2fx |" % (sys.argv[1], p, p1/p, u, u1/u))' \
    "$label" "$pack" "$unpack" "$pack_one" "$unpack_one"
done
