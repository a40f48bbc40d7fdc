#!/usr/bin/env bash
# ravelin's command lines as a table: each row a shell command, with the
# exit status, the files left and what standard error says. Where zstd,
# lz4 or gzip agree with ravelin on a row, the same words are given to
# them too (with their suffix) and must end with the same status and the
# same files; a tool that is not installed is left out of that check.
# Usage: ravelin_cli_table_test.sh RAVELIN
set -uo pipefail
export LC_ALL=C
ravelin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
rows=0
compared=0

# The directory a row runs in: two texts, a tree, an archive made by the
# program of the row (e.txt{S}, its source gone) and a file that is no
# archive (bad{S}).
fresh() {
  local program=$1 suffix=$2
  rm -rf "$work/run" "$work/out" "$work/err"
  mkdir -p "$work/run/dir/sub"
  cd "$work/run"
  for i in $(seq 300); do echo "alpha $i"; done > a.txt
  echo beta > b.txt
  cp a.txt dir/c.txt
  cp b.txt dir/sub/d.txt
  for i in $(seq 200); do echo "epsilon $i"; done > ../e.orig
  "$program" -c ../e.orig > "e.txt$suffix" 2>/dev/null
  echo "no archive at all" > "bad$suffix"
}

# The files below the run directory, with the suffix written as {S}.
files() {
  local suffix=$1
  find . -type f | sed 's|^\./||' | sort | sed "s|${suffix//./\\.}\$|{S}|; s|${suffix//./\\.}/|{S}/|" | tr '\n' ' '
}

# run PROGRAM SUFFIX COMMAND: the command with {P} and {S} filled in,
# run in a fresh directory; sets status and err.
run() {
  local program=$1 suffix=$2 command=$3
  fresh "$program" "$suffix"
  command=${command//\{P\}/\"$program\"}
  command=${command//\{S\}/$suffix}
  (eval "$command") </dev/null >"$work/out" 2>"$work/err"
  status=$?
  err=$(cat "$work/err")
}

suffix_of() {
  case $1 in zstd) echo .zst ;; lz4) echo .lz4 ;; gzip) echo .gz ;; esac
}

# row STATUS FILES ERR PEERS COMMAND
#   FILES: the files made (as files prints them; the pre-made ones, a.txt
#   b.txt bad{S} dir/c.txt dir/sub/d.txt e.txt{S}, must stay unless
#   FILES names them with a leading !, gone);
#   ERR: an extended regular expression that standard error must match,
#   or "" for nothing at all on it; PEERS: the tools that agree.
row() {
  local want_status=$1 want_files=$2 want_err=$3 peers=$4 command=$5
  rows=$((rows + 1))
  run "$ravelin" .frw "$command"
  local got_files
  got_files=$(files .frw)
  local expected
  expected=$(printf '%s\n' a.txt b.txt 'bad{S}' dir/c.txt dir/sub/d.txt 'e.txt{S}' $want_files |
             grep -v '^!' | sort -u | tr '\n' ' ')
  # A leading "!" in FILES names a pre-made file that must be gone.
  local gone
  for gone in $want_files; do
    if [[ $gone == '!'* ]]; then
      expected=$(printf '%s\n' $expected | grep -vxF -- "${gone#!}" | tr '\n' ' ')
    fi
  done
  if [ "$status" != "$want_status" ]; then
    echo "FAIL [$command]: status $status, not $want_status; stderr: $err"
    failed=1
  fi
  if [ "$got_files" != "$expected" ]; then
    echo "FAIL [$command]: files '$got_files', not '$expected'"
    failed=1
  fi
  if [ -z "$want_err" ] && [ -n "$err" ]; then
    echo "FAIL [$command]: standard error not empty: $err"
    failed=1
  elif [ -n "$want_err" ] && ! grep -Eq -- "$want_err" <<<"$err"; then
    echo "FAIL [$command]: standard error '$err' does not match '$want_err'"
    failed=1
  fi
  local peer
  for peer in $peers; do
    command -v "$peer" >/dev/null || continue
    local peer_suffix
    peer_suffix=$(suffix_of "$peer")
    run "$peer" "$peer_suffix" "$command"
    compared=$((compared + 1))
    local peer_files
    peer_files=$(files "$peer_suffix")
    if [ "$status" != "$want_status" ] || [ "$peer_files" != "$got_files" ]; then
      echo "FAIL [$command]: $peer ends with $status and '$peer_files'," \
           "ravelin with $want_status and '$got_files'"
      failed=1
    fi
  done
}

# Compressing: the source kept, the output beside it, messages only for
# errors; an existing output refused and the next file done.
row 0 "a.txt{S}" "" "zstd" '{P} a.txt'
row 0 "a.txt{S} b.txt{S}" "" "zstd" '{P} a.txt b.txt'
row 0 "a.txt{S}" "" "zstd gzip" '{P} -k a.txt'
row 0 "a.txt{S} !a.txt" "" "zstd" '{P} --rm a.txt'
row 0 "a.txt{S}" "" "zstd" '{P} -q a.txt && {P} -f a.txt'
row 1 "a.txt{S} b.txt{S}" "^ravelin: a\.txt\.frw: already exists; not overwritten" "zstd" \
  '{P} -q a.txt && {P} a.txt b.txt'
row 1 "a.txt{S} b.txt{S}" "^ravelin: nonexist: No such file or directory$" "zstd" \
  '{P} a.txt nonexist b.txt'
row 1 "" "^ravelin: dir: is a directory -- ignored" "zstd" '{P} dir'
row 0 "dir/c.txt{S} dir/sub/d.txt{S}" "" "zstd" '{P} -r dir'
row 0 "out{S}" "" "zstd" '{P} -o out{S} a.txt'
row 0 "-n -n{S}" "" "zstd" 'echo x > ./-n && {P} -- -n'
row 0 "" "" "zstd gzip lz4" '{P} -c a.txt > ../out && test -s ../out'
row 0 "" "" "zstd gzip" '{P} -c a.txt > ../out && {P} -c a.txt >> ../out && {P} -dc < ../out | cmp - <(cat a.txt a.txt)'
row 0 "" "" "zstd gzip lz4" '{P} < a.txt > ../out && {P} -d < ../out | cmp - a.txt'
row 0 "" "" "zstd gzip lz4" '{P} -c - < a.txt | {P} -dc - | cmp - a.txt'
row 0 "" "" "zstd gzip lz4" 'cat a.txt | {P} | cat | {P} -d | cat | cmp - a.txt'
row 0 "" "" "" '{P} -9T4 -c a.txt | {P} -dcT2 | cmp - a.txt'
row 0 "" "" "" '{P} --fast -c a.txt | {P} --decompress --stdout --threads 1 | cmp - a.txt'

# Decompressing: FILE{S} back into FILE, the archive kept.
row 0 "e.txt" "" "zstd" '{P} -d e.txt{S} && cmp e.txt ../e.orig'
row 0 "" "" "zstd gzip lz4" '{P} -dc e.txt{S} | cmp - ../e.orig'
row 0 "back.txt" "" "zstd" '{P} -d -o back.txt e.txt{S} && cmp back.txt ../e.orig'
row 0 "!e.txt{S} e.txt" "" "zstd" '{P} -d --rm e.txt{S}'
row 1 "e.txt" "^ravelin: e\.txt: already exists; not overwritten" "zstd" \
  'cp a.txt e.txt && {P} -d e.txt{S}'
row 0 "e.txt" "" "zstd" 'cp a.txt e.txt && {P} -df e.txt{S} && cmp e.txt ../e.orig'
row 1 "" "^ravelin: a\.txt: unknown suffix \(\.frw expected\)" "zstd" '{P} -d a.txt'
row 1 "" "^ravelin: bad\.frw: " "zstd gzip" '{P} -d bad{S}'
row 1 "" "^ravelin: nonexist\.frw: No such file or directory$" "zstd gzip" '{P} -dc nonexist{S}'
row 0 "dir/c.txt dir/c.txt{S} dir/sub/d.txt dir/sub/d.txt{S}" "" "zstd" \
  '{P} -qr dir && rm dir/c.txt dir/sub/d.txt && {P} -dr dir'

# Testing and listing.
row 0 "" "" "zstd gzip lz4" '{P} -tq e.txt{S}'
row 1 "" "^ravelin: bad\.frw: " "zstd gzip" '{P} -t bad{S}'
row 0 "" "" "zstd gzip" '{P} -l e.txt{S} > ../out && grep -q e.txt ../out'

# Help, version, usage errors (2: zstd, lz4 and gzip all give 1 there).
row 0 "" "" "zstd gzip" '{P} -h > ../out && test -s ../out'
row 0 "" "" "zstd gzip lz4" '{P} -V > ../out && test -s ../out'
row 2 "" "^ravelin: unknown option -x" "" '{P} -x a.txt'
row 2 "" "^ravelin: unknown option --bogus" "" '{P} --bogus a.txt'
row 2 "" "-o takes one input file" "" '{P} -o out a.txt b.txt'
row 2 "" "thread count" "" '{P} -T a.txt'

# ravelin alone: ferrow's archive byte for byte; several names refused;
# -v's summary; the benchmark's table.
row 0 "a.txt{S}" "" "" '{P} a.txt && "$FERROW" -q a.txt f.frw && cmp a.txt.frw f.frw && rm f.frw'
row 0 "" "" "" '{P} -c < a.txt > ../s && "$FERROW" -q -c - < a.txt > ../f && cmp ../s ../f'
row 1 "" "holds several files \('a\.txt' and 'b\.txt'\); extract it with deferrow" "" \
  '{P} -c a.txt b.txt > ../out && {P} -t ../out'
row 0 "a.txt{S}" "^ravelin: a\.txt: .* -> .* \([0-9.]+%\), .*MiB/s, a\.txt\.frw$" "" '{P} -v a.txt'
row 0 "" "" "" '{P} -b1 -e2 -i0 a.txt > ../out && grep -Eq "^ +2 .* a\.txt$" ../out'

echo "$rows rows, $compared comparisons with the tools present"
exit $failed
