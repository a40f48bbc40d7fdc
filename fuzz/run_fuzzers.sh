#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan), writes their seed
# corpora and runs every target for a bounded time, all targets at once, one
# core each. Exits non-zero on any finding: a crash, a sanitizer report, a
# leak, a timeout or running out of memory.
#
#   fuzz/run_fuzzers.sh                       # 60 seconds per target
#   FUZZ_SECONDS=3600 fuzz/run_fuzzers.sh     # a long local campaign
#
# Environment:
#   FUZZ_SECONDS    time per target in seconds (default 60)
#   FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   FUZZ_JOBS       parallel compile jobs (default 8)
# The corpora grow in $FUZZ_BUILD_DIR/corpus/<target> from run to run; a
# finding is kept in $FUZZ_BUILD_DIR/artifacts/<target>/ (until the next run)
# and its log in $FUZZ_BUILD_DIR/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
# Absolute: the archive fuzzer changes its working directory.
build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
jobs=${FUZZ_JOBS:-8}

# target and largest input in bytes
targets=(
  "decompress_block 32768"
  "decompress_blocks 32768"
  "decompress_reference 32768"
  "round_trip 140000"
  "extract_archive 16384"
  "archive_reader 140000"
  "adler32 20000"
)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRAVELIN_FUZZ=ON -DRAVELIN_TESTS=OFF -DRAVELIN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"

rm -rf "$build/seeds"
"$build/fuzz/make_seeds" "$build/seeds"
# The block decoder targets start from the same blocks.
cp -r "$build/seeds/decompress_block" "$build/seeds/decompress_reference"
# The engine's reader starts from the extractor's archives.
cp -r "$build/seeds/extract_archive" "$build/seeds/archive_reader"
cp -r "$build/seeds/decompress_block" "$build/seeds/decompress_blocks"
mkdir -p "$build/logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

pids=()
for entry in "${targets[@]}"; do
  read -r name max_len <<<"$entry"
  rm -rf "$build/artifacts/$name"
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  "$build/fuzz/${name}_fuzzer" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" \
    "$build/corpus/$name" "$build/seeds/$name" \
    >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  read -r name _ <<<"${targets[$i]}"
  log="$build/logs/$name.log"
  if wait "${pids[$i]}" && [ -z "$(ls -A "$build/artifacts/$name")" ]; then
    echo "== $name: no finding"
    grep -E '^#[0-9]+[[:space:]]+DONE|^Done [0-9]+ runs' "$log" || true
  else
    echo "== $name: FINDING (log: $log)"
    tail -n 40 "$log"
    ls -l "$build/artifacts/$name"
    status=1
  fi
done
exit "$status"
