#!/usr/bin/env bash
# The dynamic symbols that libravelin.so defines must be exactly the
# functions that its installed headers declare RAVELIN_API, and each of
# them must be ravelin_-prefixed or one of the codec's five original
# operations: every other symbol stays hidden.
# Usage: check_exports.sh path/to/libravelin.so path/to/include/ravelin
set -euo pipefail
library=$1
headers=$2

exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort)
# A declaration's first line: RAVELIN_API <type> <name>(...
declared=$(sed -n 's/^RAVELIN_API[^(]*[ *]\([A-Za-z_][A-Za-z_0-9]*\)(.*/\1/p' \
  "$headers"/*.h | sort)

failed=0
if [ "$exported" != "$declared" ]; then
  echo "$library exports other symbols than its headers declare (< exported, > declared):" >&2
  diff <(echo "$exported") <(echo "$declared") >&2 || true
  failed=1
fi
unprefixed=$(echo "$exported" | grep -v '^ravelin_' |
  grep -vxE 'compress_level1|compress_level2|compress_at_level|compress_auto|decompress_block' || true)
if [ -n "$unprefixed" ]; then
  echo "$library exports names outside the ravelin_ prefix:" >&2
  echo "$unprefixed" >&2
  failed=1
fi
if [ "$failed" = 0 ]; then
  echo "$library exports exactly the $(echo "$exported" | wc -l) declared functions:" $exported
fi
exit "$failed"
