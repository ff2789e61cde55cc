#!/usr/bin/env bash
# Measures what the distributable carries besides its product: the size of dist/velmora
# less its product archive block, from the block index that qmpack lists.
#   scripts/dist-overhead.sh [setup program, default dist/velmora]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-dist/velmora}
qmpack=build-dist/bin/qmpack
total=$(stat -c %s "$program")
blocks=$("$qmpack" --list "$program")
archive=$(echo "$blocks" | awk -F '\t' '$1 == "7zFiles" { print $3 }')
if [ -z "$archive" ]; then
  echo "dist-overhead: $program carries no product archive" >&2
  exit 1
fi
echo "$program: $total bytes, the product archive $archive of them; its blocks (name, size, stored, packing):"
echo "$blocks" | sed 's/^/  /'
echo "$program: the program itself $((total - $(echo "$blocks" | awk -F '\t' '{ s += $3 } END { print s }'))) bytes"
awk -v o=$((total - archive)) 'BEGIN { printf "overhead besides the product: %d bytes (%.1f MB)\n", o, o / 1e6 }'
