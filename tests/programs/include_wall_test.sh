#!/usr/bin/env bash
# The wall between the library and the programs: a file under programs/
# includes the library's public headers (<ravelin/...>, or "ravelin/..."),
# files under programs/ and system headers, nothing else. A library
# header read by a program would tie it to internals that the shared
# library does not export, and to a static link.
# Usage: include_wall_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
cd "$source_dir"
failed=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  number=${rest%%:*}
  directive=${rest#*:}
  if [[ $directive =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
    header=${BASH_REMATCH[1]}
    if [[ $header == ravelin/* && -f include/$header ]] ||
       [[ $header == programs/* && -f $header ]]; then
      continue
    fi
  elif [[ $directive =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
    header=${BASH_REMATCH[1]}
    # A system header, unless it names a part of this tree.
    if [[ $header != lib/* && $header != tests/* && $header != fuzz/* &&
          $header != bench/* && $header != python/* && $header != programs/* ]]; then
      continue
    fi
  else
    header=${directive}
  fi
  echo "$file:$number: includes $header, which is neither <ravelin/...> nor a file under programs/" >&2
  failed=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' programs \
           --include='*.c' --include='*.cpp' --include='*.h' --include='*.hpp' | sort)
if [ "$failed" = 0 ]; then
  echo "every file under programs/ includes only <ravelin/...>, programs/ and system headers"
fi
exit "$failed"
