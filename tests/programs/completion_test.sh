#!/usr/bin/env bash
# The bash completion of both programs: options, archives, directories.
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
expect "deferrow --t" "--test "
expect "deferrow -C " "sub "
expect "deferrow --directory=s" "--directory=sub "
expect "deferrow " "a.frw sub "
expect "deferrow -" "- -- --directory= --help --list --quiet --stdout --test --version -C -c -h -l -q -t -v "
exit $failed
