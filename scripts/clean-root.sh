#!/usr/bin/env bash
# Makes a clean Debian root of the kind a new user has: minbase plus the libraries every
# desktop has, as a tarball kept in a cache folder per machine, so later runs reuse it.
# Prints the tarball's path on its last line. Run as root.
#   scripts/clean-root.sh bookworm|trixie
set -euo pipefail

suite=$1
packages=libc6,libstdc++6,libx11-6,libxcb1,libfontconfig1,libfreetype6,fonts-dejavu-core
cache=${QM_CACHE:-/var/cache/velmora}/roots
tag=$(printf '%s\n' "$suite" "$packages" | sha256sum | cut -c1-12)
tarball=$cache/$suite-minbase-$tag.tar

if [ ! -f "$tarball" ]; then
  if ! command -v mmdebstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap >&2
  fi
  mkdir -p "$cache"
  mmdebstrap --variant=minbase --format=tar --include="$packages" "$suite" "$tarball.partial" \
    http://deb.debian.org/debian >&2
  mv "$tarball.partial" "$tarball"
fi
echo "$tarball"
