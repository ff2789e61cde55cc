#!/usr/bin/env bash
# Lists every versioned glibc symbol the given programs and libraries need, and fails when
# one needs a version newer than the given one: what the oldest supported host has.
#   scripts/check-glibc.sh <oldest glibc, e.g. 2.31> <file>...
set -euo pipefail
oldest=$1
shift
status=0
for file in "$@"; do
  # objdump -T: "... DF *UND* ... (GLIBC_2.14) memcpy", or "GLIBC_2.2.5 memcpy" for some.
  symbols=$(objdump -T "$file" | awk '$0 ~ /GLIBC_[0-9]/ {
      for (i = 1; i <= NF; ++i) if ($i ~ /GLIBC_[0-9]/) { v = $i; gsub(/[()]/, "", v) }
      print v, $NF }' | sort -u)
  newest=$(echo "$symbols" | awk '{ print $1 }' | sed 's/GLIBC_//' | sort -V | tail -n 1)
  echo "$file: $(echo "$symbols" | wc -l) glibc symbols, the newest of version $newest"
  echo "$symbols" | sed 's/^/  /'
  too_new=$(echo "$symbols" | awk -v oldest="$oldest" '{
      v = $1; sub(/GLIBC_/, "", v)
      split(v, a, "."); split(oldest, b, ".")
      for (i = 1; i <= 3; ++i) { if ((a[i] + 0) != (b[i] + 0)) { if ((a[i] + 0) > (b[i] + 0)) print; break } }
    }')
  if [ -n "$too_new" ]; then
    echo "check-glibc: $file needs more than glibc $oldest:" >&2
    echo "$too_new" | sed 's/^/  /' >&2
    status=1
  fi
done
exit "$status"
