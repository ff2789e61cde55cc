#!/usr/bin/env bash
# Times the uninstaller's removal of an install folder of about 20,000 files in about
# 2,000 folders, through its real window on Qt's offscreen platform, against `rm -rf`
# of an identical tree, and prints both medians and their ratio.
#   scripts/bench-uninstall.sh [runs] [files] [folders]
# BENCH_DIR names the folder to work in (default build/bench-uninstall).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bench_uninstall >/dev/null
build/bin/bench_uninstall "${BENCH_DIR:-build/bench-uninstall}" "${1:-5}" "${2:-20000}" "${3:-2000}"
