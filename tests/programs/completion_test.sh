#!/usr/bin/env bash
# The bash completion of the three programs: options, archives, directories.
# Usage: completion_test.sh SCRIPT (docs/completion/ferrow.bash)
set -euo pipefail
export LC_ALL=C
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
touch a.frw b.txt
complete() { :; }  # bash-completion itself is not needed
. "$script"
failed=0

# expect "WORDS..." EXPECTED: the completion of the last word.
expect() {
  local words=$1 expected=$2 got
  read -ra COMP_WORDS <<<"$words"
  [[ $words == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  "_${COMP_WORDS[0]}"
  got=
  if [ "${#COMPREPLY[@]}" -gt 0 ]; then
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  fi
  if [ "$got" != "$expected" ]; then
    echo "'$words' completes to '$got', not '$expected'"
    failed=1
  fi
}

expect "ferrow --st" "--stdin --stdout "
expect "ferrow -q" "-q "
expect "ferrow --name " ""
expect "ferrow " "a.frw b.txt sub "
expect "deferrow --te" "--test "
expect "deferrow --t" "--test --threads= "
expect "deferrow -C " "sub "
expect "deferrow --directory=s" "--directory=sub "
expect "deferrow " "a.frw sub "
expect "ferrow --f" "--fast --fast=1 --fast=2 --fast=3 --fast=4 --fast=5 --fast=6 --fast=7 --fast=8 --fast=9 --fastest "
expect "ferrow -7" "-7 "
expect "ferrow -T" "-T "
expect "ferrow -T " ""
expect "deferrow --th" "--threads= "
expect "ravelin --de" "--decompress "
expect "ravelin --r" "--recursive --rm "
expect "ravelin --fa" "--fast "
expect "ravelin -9" "-9 "
expect "ravelin " "a.frw b.txt sub "
expect "ravelin -d " "a.frw sub "
expect "ravelin -dc " "a.frw sub "
expect "ravelin --list " "a.frw sub "
expect "ravelin -T " ""
expect "ravelin -o " "a.frw b.txt sub "
expect "deferrow -" "- -- --directory= --help --list --quiet --stdout --test --threads= --version -C -T -c -h -l -q -t -v "
exit $failed
