#!/usr/bin/env bash
# Builds a wide benchmark corpus from this machine's own files, one file per
# kind of data, so that speed and ratio can be judged off Canterbury:
#   exe.bin          large executables
#   lib.bin          shared libraries (code and relocations)
#   tables.bin       ICU data tables (or another large data library)
#   headers.tar      a tar of the C and C++ headers
#   html.txt         HTML documentation
#   xml.txt          XML files
#   text.txt         plain text (licences, READMEs, text files)
#   compressed.bin   already-compressed files (.gz, .xz, .png, .jpg)
# Each kind is cut at a fixed size (default 24 MB, MB = 10^6 bytes); files
# are taken in sorted order, so the same machine gives the same corpus.
# Usage: bash bench/make_corpus.sh OUTPUT-DIRECTORY [MEGABYTES-PER-KIND]
# No pipefail: gather stops reading once a kind is full, which ends the
# listing upstream with SIGPIPE.
set -eu
out=${1:?usage: make_corpus.sh OUTPUT-DIRECTORY [MEGABYTES-PER-KIND]}
limit=$(( ${2:-24} * 1000000 ))
mkdir -p "$out"

# Joins the listed files (one path a line on standard input) into one file
# of at most $limit bytes; a kind that finds nothing is left out.
gather() {
  local name=$1 tmp="$out/.$1.part"
  : > "$tmp"
  while IFS= read -r path; do
    [ -f "$path" ] && [ -r "$path" ] || continue
    cat "$path" >> "$tmp" 2>/dev/null || true
    [ "$(stat -c %s "$tmp")" -ge "$limit" ] && break
  done
  if [ -s "$tmp" ]; then
    head -c "$limit" "$tmp" > "$out/$name"
    echo "$name: $(stat -c %s "$out/$name") bytes"
  else
    echo "$name: nothing found, left out"
  fi
  rm -f "$tmp"
}

# The largest regular files first, so that each kind holds whole big files.
largest() { find "$@" -type f -size +200k -printf '%s %p\n' 2>/dev/null | sort -k1,1nr -k2 | cut -d' ' -f2-; }
sorted() { find "$@" 2>/dev/null | sort; }

libdir=/usr/lib/x86_64-linux-gnu
[ -d "$libdir" ] || libdir=/usr/lib

largest /usr/bin /usr/sbin | while IFS= read -r f; do
  head -c 4 "$f" 2>/dev/null | grep -q 'ELF' && echo "$f"; done | gather exe.bin
largest "$libdir" -name '*.so*' ! -name 'libicudata*' | gather lib.bin
{ sorted "$libdir" -name 'libicudata.so*' -type f; largest "$libdir" -name '*.dat'; } | gather tables.bin

headers_tmp="$out/.headers.tar"
if [ -d /usr/include ]; then
  tar -C / -cf "$headers_tmp" --sort=name usr/include 2>/dev/null || true
  echo "$headers_tmp" | gather headers.tar
  rm -f "$headers_tmp"
fi

sorted /usr/share/doc /usr/share/gtk-doc /usr/share/devhelp -type f \( -name '*.html' -o -name '*.htm' \) | gather html.txt
sorted /usr/share /etc -type f -name '*.xml' | gather xml.txt
{ sorted /usr/share/common-licenses -type f; sorted /usr/share/doc -type f \( -name '*.txt' -o -name 'README*' -o -name 'copyright' \) ! -name '*.gz'; } | gather text.txt
sorted /usr/share -type f \( -name '*.gz' -o -name '*.xz' -o -name '*.png' -o -name '*.jpg' -o -name '*.bz2' \) | gather compressed.bin
