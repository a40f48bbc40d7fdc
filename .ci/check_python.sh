#!/usr/bin/env bash
# CI: the Python package as a user gets it. `pip install ./python` into a
# fresh virtual environment of Debian's python3 (which has pytest, lz4,
# zstandard, numpy, numcodecs, zarr and dask beside it), the package's tests
# against the programs built in BUILD, then the wheel on its own: built
# once, installed with no index and no compiler on the PATH into a second
# environment, where it must work and numcodecs must find the codec by its
# entry point; `pip install -e ./python` into a third, where the package
# comes from the checkout. The type hints under mypy --strict; the tests
# again with the extension under AddressSanitizer and UBSan. Last, one run
# of the benchmark against python-lz4, zstandard and numcodecs' codecs.
# Usage: check_python.sh BUILD (a build folder holding ferrow and deferrow)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ python3-dev python3-venv python3-pytest python3-lz4 python3-zstandard python3-mypy
          python3-numpy python3-numcodecs python3-zarr python3-dask python3-distributed)
. .ci/common.sh
install_missing "${packages[@]}"

build=$(cd "$1" && pwd)
checkout=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3

echo "== python: pip install ./python"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-index --disable-pip-version-check -q ./python
# Run from elsewhere, so that the import finds the installed package.
cd "$work"
installed=$("$work/venv/bin/python" -c 'import ravelin, os; print(os.path.dirname(ravelin.__file__))')
case "$installed" in
  "$work/venv/"*) echo "installed in $installed" ;;
  *) echo "ravelin was imported from $installed, not the environment" >&2; exit 1 ;;
esac
FERROW="$build/bin/ferrow" DEFERROW="$build/bin/deferrow" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$checkout/python/tests"

echo "== python: the type hints, under mypy --strict"
(cd "$checkout/python" && MYPYPATH=. "$python" -m mypy --strict --no-incremental -p ravelin)

echo "== python: the wheel, installed without a compiler"
cd "$checkout"
"$work/venv/bin/pip" wheel --no-index --disable-pip-version-check -q -w "$work/wheels" ./python
"$python" -m venv --system-site-packages "$work/bare"
cd "$work"
env PATH="$work/bare/bin:/usr/bin/nonexistent" \
  "$work/bare/bin/pip" install --no-index --disable-pip-version-check -q "$work"/wheels/ravelin-*.whl
env PATH="$work/bare/bin" "$work/bare/bin/python" -m pytest -q -p no:cacheprovider \
  "$checkout/python/tests/test_blocks.py"
env PATH="$work/bare/bin" "$work/bare/bin/python" -c '
import numcodecs.registry
codec = numcodecs.registry.get_codec({"id": "ravelin", "level": 1})
assert type(codec).__module__ == "ravelin.numcodecs", codec
print("numcodecs finds", codec, "by its entry point")'

echo "== python: pip install -e ./python"
cd "$checkout"
"$python" -m venv --system-site-packages "$work/editable"
"$work/editable/bin/pip" install --no-index --disable-pip-version-check -q -e ./python
cd "$work"
installed=$("$work/editable/bin/python" -c 'import ravelin, os; print(os.path.dirname(ravelin.__file__))')
if [ "$installed" != "$checkout/python/ravelin" ]; then
  echo "the editable install imports ravelin from $installed" >&2; exit 1
fi
FERROW="$build/bin/ferrow" DEFERROW="$build/bin/deferrow" \
  "$work/editable/bin/python" -m pytest -q -p no:cacheprovider \
  "$checkout/python/tests/test_files.py" "$checkout/python/tests/test_numcodecs.py"

echo "== python: the extension under AddressSanitizer + UndefinedBehaviorSanitizer"
# The interpreter is not instrumented: the runtimes are preloaded into it,
# and its own allocations at exit are not leaks of the module's.
cd "$checkout"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S python -B "$work/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPython3_EXECUTABLE="$python" -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$work/sanitize" -j"$(nproc)" --target ravelin_python_package >/dev/null
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  FERROW="$build/bin/ferrow" DEFERROW="$build/bin/deferrow" PYTHONPATH="$work/sanitize" \
  "$python" -m pytest -q -p no:cacheprovider python/tests

echo "== python: against python-lz4, zstandard and numcodecs' codecs"
"$work/venv/bin/python" "$checkout/bench/python_bench.py" --repeat 2
