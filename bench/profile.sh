#!/usr/bin/env bash
# Where the time goes: runs ravelin_bench under callgrind, one row at a time,
# and prints per hot loop its instructions per input byte and its
# mispredicted conditional branches per 1,000 input bytes. Instruction
# counts do not depend on the machine's load, so they compare across runs.
# The simulated predictor keeps no branch history: its mispredicts rank the
# branches of a loop, they are not what a real processor suffers.
#
#   bash bench/profile.sh BUILD_DIR [FILE or FOLDER]...
#
# Each row's function is counted from its call sites (callgrind's inclusive
# cost per call), so the benchmark's round-trip checks and its timed passes
# both count, and their number does not matter.
set -euo pipefail

build=${1:?usage: bash bench/profile.sh BUILD_DIR [FILE or FOLDER]...}
shift
bench="$build/bench/ravelin_bench"
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sums the calls of one function and their inclusive costs in a callgrind
# output file; prints "calls Ir Bcm".
count_calls() {
  awk -v want="$2" '
    # A function is named once, "fn=(id) name" or "cfn=(id) name" where it
    # first appears, and by "(id)" alone after that.
    /^c?fn=/ {
      called = $0 ~ /^cfn=/
      id = $1; sub(/^c?fn=/, "", id)
      name = $0; sub(/^c?fn=\([0-9]+\) ?/, "", name)
      if (name != "") names[id] = name
      if (called) target = names[id]
      next
    }
    /^calls=/ { n = $1; sub(/^calls=/, "", n); pending = 1; next }
    pending {
      pending = 0
      if (target ~ want) { calls += n; ir += $2; bcm += $4 }
    }
    END { printf "%d %d %d\n", calls, ir, bcm }
  ' "$1"
}

# key, function, label, one row each.
rows=(
  "ravelin1|^compress_level1$|Ravelin level 1 compressor"
  "ravelin2|^compress_level2$|Ravelin level 2 compressor"
  "lz4|^LZ4_compress_default$|LZ4 compressor"
  "ravelin1|^decompress_block$|Ravelin decoder, level-1 blocks"
  "ravelin2|^decompress_block$|Ravelin decoder, level-2 blocks"
  "lz4|^LZ4_decompress_safe$|LZ4 decoder"
  "adler32|^adler32_accumulate[(]|adler32_accumulate (64 KiB blocks)"
)

echo "| loop | instructions per byte | mispredicts per 1,000 bytes |"
echo "|:---|---:|---:|"
for row in "${rows[@]}"; do
  IFS='|' read -r key function label <<<"$row"
  out="$work/$key.out"
  if [ ! -f "$out" ]; then
    valgrind --tool=callgrind --branch-sim=yes --callgrind-out-file="$out" \
      "$bench" --only "$key" --time 0.001 --passes 1 "$@" \
      >"$work/$key.txt" 2>/dev/null
  fi
  # "11 files, 2810784 bytes, 49 blocks (...)": bytes per call on average.
  read -r bytes blocks < <(awk '/ files, .* bytes, .* blocks/ {
    print $3, $5; exit }' "$work/$key.txt")
  read -r calls ir bcm < <(count_calls "$out" "$function")
  if [ "${calls:-0}" -eq 0 ]; then
    echo "| $label | not in this build | |"
    continue
  fi
  awk -v ir="$ir" -v bcm="$bcm" -v calls="$calls" -v bytes="$bytes" \
      -v blocks="$blocks" -v label="$label" 'BEGIN {
    per_call = bytes / blocks
    printf "| %s | %.1f | %.0f |\n", label, ir / (calls * per_call),
      1000 * bcm / (calls * per_call)
  }'
done
