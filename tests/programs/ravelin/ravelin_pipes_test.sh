#!/usr/bin/env bash
# ravelin in pipelines: tar -I both ways, pipes and cat both ways, a FIFO,
# the spool of an output that cannot seek; inputs of 2 GiB and more from a
# sparse file and from /dev/zero; runs ended by a signal.
# Usage: ravelin_pipes_test.sh RAVELIN FERROW DEFERROW
set -euo pipefail
export LC_ALL=C
ravelin=$1 ferrow=$2 deferrow=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# tar -I finds the program by name.
mkdir bin
ln -s "$ravelin" bin/ravelin
export PATH=$work/bin:$PATH
# Every spool goes here, and must be gone at once.
mkdir spool
export TMPDIR=$work/spool
failed=0
fail() { echo "FAIL: $*"; failed=1; }
step() { echo "-- $*"; }
no_spool_left() { [ -z "$(ls -A spool)" ] || fail "spool left: $(ls -A spool)"; }

mkdir -p tree/sub
for i in $(seq 2000); do echo "line $i of the tree"; done > tree/a.txt
head -c 300000 /dev/urandom > tree/sub/random.bin
: > tree/empty

step "tar -I ravelin, both ways"
tar -I ravelin -cf x.tar.frw tree
"$ravelin" -t x.tar.frw || fail "tar's archive does not test"
mkdir out1 && tar -I ravelin -xf x.tar.frw -C out1
diff -r tree out1/tree || fail "tar -I ravelin -xf"
no_spool_left

step "tar | ravelin | ravelin -d | tar, and through cat both ways"
mkdir out2 out3
tar -cf - tree | ravelin | ravelin -d | tar -xf - -C out2
diff -r tree out2/tree || fail "pipe"
tar -cf - tree | ravelin -q -c - | cat | ravelin -dq | cat | tar -xf - -C out3
diff -r tree out3/tree || fail "pipe through cat"
no_spool_left

step "a FIFO both ways, written in place"
mkfifo fifo
tar -cf - tree | timeout 60 ravelin -o fifo &
mkdir out4 && timeout 60 ravelin -dc fifo | tar -xf - -C out4
wait $! || fail "ravelin -o fifo"
diff -r tree out4/tree || fail "through a FIFO"
(timeout 60 ravelin -c tree/a.txt > fifo) &
timeout 60 ravelin -d < fifo | cmp - tree/a.txt || fail "ravelin -d < fifo"
wait $! || fail "ravelin -c > fifo"
no_spool_left

step "appending (>>) spools too; the archive equals ferrow's"
tar -cf - tree > t.tar
ravelin < t.tar >> joined.frw
ravelin < t.tar >> joined.frw
cat t.tar t.tar | cmp - <(ravelin -dc joined.frw) || fail ">> twice"
"$ferrow" -q -c - < t.tar > f.frw
cat t.tar | ravelin | cmp - f.frw || fail "spooled archive is not ferrow's"

step "a spool that cannot be made is an error, with its reason"
status=0
echo data | TMPDIR=$work/none ravelin 2> err | cat > /dev/null || status=$?
[ "$status" = 1 ] || fail "status $status with no spool"
grep -q "^ravelin: stdin: cannot make a temporary file in $work/none: No such file or directory$" err ||
  fail "message: $(cat err)"

step "2 GiB and more from a sparse file: members, joined by ravelin -d and deferrow -c"
truncate -s $((2 * 1024 * 1024 * 1024 + 100000)) big
echo "the end" >> big
timeout 300 ravelin -q -1 big
ravelin -l big.frw | grep -Eq "^ +2 " || fail "not two members: $(ravelin -l big.frw)"
timeout 300 ravelin -dc big.frw | cmp - big || fail "ravelin -dc big.frw"
timeout 300 "$deferrow" -q -c big.frw | cmp - big || fail "deferrow -c big.frw"
# Without -c, deferrow meets the second member's file as existing.
mkdir d && status=0
(cd d && timeout 300 "$deferrow" -q ../big.frw > /dev/null 2>&1) || status=$?
[ "$status" = 255 ] || fail "deferrow on two members gives $status"
rm -rf big big.frw d

step "2 GiB from /dev/zero through pipes; one byte less is one member, ferrow's"
size=$((2 * 1024 * 1024 * 1024))
got=$(head -c $size /dev/zero | timeout 300 ravelin -1 | timeout 300 ravelin -d | wc -c)
[ "$got" = $size ] || fail "2 GiB stream gave $got bytes"
head -c $size /dev/zero | timeout 300 ravelin -1 > zero.frw
ravelin -l zero.frw | grep -Eq "^ +2 " || fail "not two members"
head -c $((size - 1)) /dev/zero | timeout 300 ravelin -1 > zero.frw
head -c $((size - 1)) /dev/zero | timeout 300 "$ferrow" -q -1 -c - > ferrow.frw
cmp zero.frw ferrow.frw || fail "below 2 GiB, not ferrow's archive"
rm -f zero.frw ferrow.frw
no_spool_left

step "the progress line on a terminal only, cleared at the end"
if command -v script > /dev/null; then
  head -c 2000000 /dev/urandom > slow
  # A pause in the input, so that a quarter second passes mid-file.
  script -qc "sh -c '(head -c 1048576 slow; sleep 0.6; tail -c +1048577 slow) | ravelin > slow.frw'" /dev/null > tty.txt
  grep -Eq "ravelin: stdin: [0-9.]+ (B|KiB|MiB), ratio [0-9.]+, [0-9.]+ MiB/s" tty.txt || fail "no progress line: $(cat -v tty.txt)"
  [ "$(tail -c 4 tty.txt | od -An -c | tr -d ' ')" = '\r033[K' ] || fail "line not cleared: $(tail -c 8 tty.txt | od -An -c)"
  ravelin -dc slow.frw | cmp - slow || fail "the terminal run's archive"
  (head -c 1048576 slow; sleep 0.6; tail -c +1048577 slow) | ravelin 2> err > slow.frw
  [ ! -s err ] || fail "progress off a terminal: $(cat -v err)"
else
  echo "(script is not installed: left out)"
fi

step "a signal removes the partial output and ends ravelin by that signal"
# The input comes from a FIFO held open, so ravelin waits in the middle.
interrupt() {
  local signal=$1 number=$2 mode=$3 input=$4 output=$5 keep=$6
  rm -f feed && mkfifo feed
  exec 7<>feed
  status=0
  # Job control on: a background job of a script has SIGINT ignored,
  # which ravelin keeps, as every program should.
  set -m
  if [ "$mode" = d ]; then ravelin -d -f -o "$output" < feed & else ravelin -f -o "$output" < feed & fi
  local pid=$!
  set +m
  head -c 200000 "$input" >&7
  # Until the temporary beside the output shows.
  for _ in $(seq 200); do
    compgen -G ".$output.*" > /dev/null && break
    sleep 0.05
  done
  compgen -G ".$output.*" > /dev/null || fail "no temporary for $output"
  kill -s "$signal" $pid
  wait $pid || status=$?
  exec 7>&-
  [ "$status" = $((128 + number)) ] || fail "$signal: status $status"
  ! compgen -G ".$output.*" > /dev/null || fail "$signal: temporary left"
  if [ -n "$keep" ]; then
    cmp "$output" "$keep" || fail "$signal: the earlier $output changed"
  else
    [ ! -e "$output" ] || fail "$signal: $output made"
  fi
}
head -c 400000 /dev/urandom > noise
interrupt INT 2 c noise part.frw ""
interrupt TERM 15 c noise part.frw ""
echo earlier > old.frw && cp old.frw old.copy
interrupt HUP 1 c noise old.frw old.copy
ravelin -q -c noise > noise.frw
interrupt TERM 15 d noise.frw back ""
# SIGPIPE: a reader that goes away.
status=0
ravelin -q -1 -c noise > n1.frw
for _ in 1 2 3 4 5 6 7 8; do cat noise; done > noise8
ravelin -q -c noise8 > n8.frw
set +o pipefail
ravelin -dc n8.frw | head -c 10 > /dev/null
status=${PIPESTATUS[0]}
set -o pipefail
[ "$status" = 141 ] || fail "SIGPIPE: status $status"

exit $failed
