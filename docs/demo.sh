#!/bin/sh
# Packs a sample that ships with the repository, unpacks it in another
# directory and shows that the bytes came back unchanged.
# Usage: sh docs/demo.sh [build-directory]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sample="$root/README.md"
mkdir "$work/unpacked"

echo "\$ ferrow README.md sample.frw"
(cd "$root" && "$build/bin/ferrow" README.md "$work/sample.frw")
echo "\$ cd unpacked && deferrow ../sample.frw"
(cd "$work/unpacked" && "$build/bin/deferrow" ../sample.frw)

echo "sizes: $(wc -c < "$sample") bytes packed into $(wc -c < "$work/sample.frw") bytes"
if cmp "$sample" "$work/unpacked/README.md"; then
  echo "unpacked file matches the original byte for byte"
else
  echo "unpacked file differs from the original" >&2
  exit 1
fi
