#!/usr/bin/env bash
# Installs what is needed (as root), builds everything and runs every test under
# AddressSanitizer and UndefinedBehaviorSanitizer. As root it also makes the distributable
# (its build root, static Qt, 7-Zip and SQLite libraries first, each cached per machine)
# while the tests build and run, then tries it on clean Debian 11, 12 and 13 roots
# (dist_test), made beside the rest.
# Ends with a table of how long each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
# However the run ends, the distributable's chain in the background ends first (nothing of
# it outlives the run), then the table.
finish() {
  local job
  for job in ${chain:-} ${roots:-}; do
    wait "$job" 2>/dev/null || true
  done
  print_phases
}
trap finish EXIT

cache=${QM_CACHE:-/var/cache/velmora}
mkdir -p build-logs

# The compiler cache: a later run compiles only what changed since.
launcher=()
if [ "$(id -u)" -eq 0 ]; then
  phase packages bash scripts/install-deps.sh >build-logs/packages.log
  export CCACHE_DIR=$cache/ccache
fi
# Its misses then cost no extra preprocessor run: the compiler's own list of headers serves.
# Paths below the checkout count as relative, so that another checkout of the same code hits.
export CCACHE_DEPEND=true CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The distributable's chain, in the background: its log is shown if it fails. The 7-Zip and
# SQLite libraries are built while Qt is.
distributable() {
  phase "build root (Debian 11)" bash scripts/build-root.sh || return
  bash -c 'source scripts/debian-source.sh && ensure_build_packages dpkg-dev' || return
  libraries &
  local libraries=$! qt=0
  phase "static Qt" bash scripts/build-static-qt.sh || qt=$?
  wait "$libraries" && [ "$qt" -eq 0 ] && phase distributable bash scripts/dist.sh
}
libraries() {
  phase "7-Zip decoding library" bash scripts/build-sevenzip.sh &&
    phase "SQLite" bash scripts/build-sqlite.sh
}
# The clean roots the distributable is tried on: mostly downloads, beside the rest.
clean_roots() {
  phase "clean roots (Debian 11, 12, 13)" bash -c \
    'for suite in bullseye bookworm trixie; do scripts/clean-root.sh "$suite"; done'
}
if [ "$(id -u)" -eq 0 ]; then
  distributable >build-logs/distributable.log 2>&1 &
  chain=$!
  clean_roots >build-logs/roots.log 2>&1 &
  roots=$!
fi

# Line tables are what the sanitizers' reports need, and build a fifth faster than full
# debugging information; gold links the sanitized programs faster than the default linker.
dir=build-asan
phase "tests: build" bash -c 'cmake -S . -B "$0" -G Ninja -DQM_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold \
  -DQM_SANITIZE=ON "${@}" && cmake --build "$0"' "$dir" "${launcher[@]}"
phase "tests: run" ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -E '^dist_test'

if [ -n "${chain:-}" ]; then
  if ! wait "$chain"; then
    tail -n 60 build-logs/distributable.log >&2
    echo "test.sh: the distributable could not be made: build-logs/distributable.log" >&2
    exit 1
  fi
  if ! wait "$roots"; then
    tail -n 60 build-logs/roots.log >&2
    echo "test.sh: the clean roots could not be made: build-logs/roots.log" >&2
    exit 1
  fi
  phase "tests: distributable on clean roots" \
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -R '^dist_test'
fi
