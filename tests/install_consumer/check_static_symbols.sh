#!/usr/bin/env bash
# The global symbols that libravelin.a defines must be the functions that
# its installed headers declare RAVELIN_API, or C++ names inside the
# library's namespace ravelin (mangled _ZN7ravelin..., with the prefixes of
# a local static, a guard variable or a thread-local wrapper of one): no
# other global name, which a user's program could define too. Then a C
# program that defines such names itself (own_names_consumer.c beside this
# script) must link against the static library with the C compiler alone,
# and run.
# Usage: check_static_symbols.sh path/to/libravelin.a path/to/include work-dir
# CC picks the C compiler (default cc).
set -euo pipefail
library=$1
include=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
cc=${CC:-cc}
mkdir -p "$work"

# "kind name" for every defined global (upper-case kinds, and u: a unique
# global), from every object of the archive.
globals=$(nm --defined-only "$library" | awk 'NF == 3 && $2 ~ /^[A-Zu]$/ { print $2, $3 }' | sort -u)
declared=$(sed -n 's/^RAVELIN_API[^(]*[ *]\([A-Za-z_][A-Za-z_0-9]*\)(.*/\1/p' \
  "$include"/ravelin/*.h | sort)

# A build without optimisation also leaves out of line the inline functions
# of the C++ headers that the library uses (std::atomic's, placement new):
# weak symbols, which the linker merges with any other copy of them.
stray=$(echo "$globals" |
  awk '!($1 ~ /^[WV]$/ && $2 ~ /^_Z(N[K]?St|St|nw)/) { print $2 }' |
  grep -vxF -f <(echo "$declared") |
  grep -vE '^_Z(GV|TH|TW)?Z?N[rVK]*7ravelin' || true)
failed=0
if [ -n "$stray" ]; then
  echo "$library defines global names outside the public API and namespace ravelin:" >&2
  echo "$stray" | sed 's/^/  /' >&2
  if command -v c++filt >/dev/null; then
    echo "demangled:" >&2
    echo "$stray" | c++filt | sed 's/^/  /' >&2
  fi
  failed=1
fi
missing=$(echo "$declared" |
  grep -vxF -f <(echo "$globals" | awk '$1 == "T" { print $2 }') || true)
if [ -n "$missing" ]; then
  echo "$library lacks declared functions:" $missing >&2
  failed=1
fi

# The library needs no C++ run-time, so the C compiler links it as it is.
if ! "$cc" -std=c99 -Wall -Wextra -Werror -pedantic -I"$include" \
    "$here/own_names_consumer.c" "$library" -o "$work/own_names_consumer"; then
  echo "a C program with the library's internal names of its own does not link against $library" >&2
  failed=1
elif ! "$work/own_names_consumer"; then
  failed=1
fi

if [ "$failed" = 0 ]; then
  echo "$library defines the $(echo "$declared" | wc -l) declared functions and" \
    "$(echo "$globals" | grep -cE ' _Z(GV|TH|TW)?Z?N[rVK]*7ravelin' || true)" \
    "names in namespace ravelin, nothing else"
fi
exit "$failed"
