#!/usr/bin/env bash
# Manual pages: each must format without a single warning, and each must
# mention every option and operand that its program's usage text lists.
# Usage: .ci/check_manpages.sh [build-directory]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
# Fixed width and locale, so that the result does not depend on the terminal.
export MANWIDTH=80 LC_ALL=C.UTF-8

echo "== manual pages: tools"
. .ci/common.sh
install_missing man-db groff

failed=0

# Words of a usage text that a page must mention: the first word of every
# indented line that starts with a dash (the option list), and the operands
# of the "Usage:" line, its "[options]" placeholder left out.
usage_words() {
  "$1" -h | awk '
    /^[[:space:]]+-/ { print $1 }
    /^Usage:/ { for (i = 3; i <= NF; i++) if ($i != "[options]") print $i }'
}

# Each program, by its place in the build directory.
for target in bin/ferrow bin/deferrow bin/ravelin; do
  program=${target#*/}
  page=docs/$program.1
  echo "== manual pages: $page formats without warnings"
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || {
    echo "man failed on $page"
    failed=1
  }
  if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    failed=1
  fi

  echo "== manual pages: $page mentions every word of $program -h"
  binary=$build/$target
  if [ ! -x "$binary" ]; then
    echo "no $program program under $build; build it first"
    failed=1
    continue
  fi
  text=$(man -l "$page" 2>/dev/null | col -b)
  words=$(usage_words "$binary")
  if [ -z "$words" ]; then
    echo "$program -h listed nothing to look for"
    failed=1
  fi
  for word in $words; do
    # A whole word: not a piece of a longer option or name.
    if ! grep -qE -- "(^|[^[:alnum:]-])${word}([^[:alnum:]-]|$)" <<<"$text"; then
      echo "$page does not mention $word"
      failed=1
    fi
  done
done

exit "$failed"
