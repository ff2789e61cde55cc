#!/usr/bin/env bash
# Builds everything and runs every test: once as a release build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. As root it first makes the distributable
# (scripts/dist.sh), which the release run then tries on clean Debian roots (dist_test).
set -euo pipefail
cd "$(dirname "$0")/.."

run_suite() {
  local dir=$1 skip=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DQM_WERROR=ON "$@"
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" ${skip:+-E "$skip"}
}

if [ "$(id -u)" -eq 0 ]; then
  bash scripts/dist.sh
fi
run_suite build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The distributable is not built with the sanitizers: its test would only repeat itself.
run_suite build-asan '^dist_test$' -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON
