# Sourced by the CI scripts, which run from the repository root.

# install_missing PACKAGE...: installs with apt-get those of the Debian
# packages that the machine lacks.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
}

# build_native_programs DIR: ferrow and deferrow for this machine, in DIR,
# for the cross checks to compare against.
build_native_programs() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release \
    -DRAVELIN_TESTS=OFF -DRAVELIN_BENCH=OFF
  cmake --build "$1" -j"$(nproc)" --target ferrow deferrow
}
