#!/usr/bin/env bash
# Makes the system root the distributable is built against: Debian 11 (glibc 2.31) with its
# compiler and the development files of the libraries the programs use, made by mmdebstrap
# into a cache folder named by the suite and the packages, so later runs on this machine
# reuse it. Its compiler runs from there on the host, with the root as its sysroot.
# Prints the root's path on its last line. Run as root.
#   scripts/build-root.sh
set -euo pipefail

suite=bullseye
packages=(
  build-essential g++-10 gcc-10
  libfontconfig-dev libfreetype-dev libx11-dev libx11-xcb-dev libxcb1-dev
  libxcb-icccm4-dev libxcb-image0-dev libxcb-keysyms1-dev libxcb-randr0-dev
  libxcb-render0-dev libxcb-render-util0-dev libxcb-shape0-dev libxcb-shm0-dev
  libxcb-sync-dev libxcb-xfixes0-dev libxcb-xkb-dev libxcb-util-dev
  libsm-dev libice-dev uuid-dev libsqlite3-dev zlib1g-dev liblzma-dev
)
cache=${QM_CACHE:-/var/cache/velmora}
tag=$(printf '%s\n' "$suite" "${packages[@]}" | sha256sum | cut -c1-12)
root=$cache/build-root-$suite-$tag

if [ ! -f "$root/.complete" ]; then
  if ! command -v mmdebstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap >&2
  fi
  rm -rf "$root"
  mkdir -p "$cache"
  include=$(IFS=,; echo "${packages[*]}")
  mmdebstrap --variant=minbase --include="$include" "$suite" "$root" \
    http://deb.debian.org/debian >&2
  # Links that name an absolute target would lead out of the root when used as a sysroot.
  find "$root" -xdev -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
  done
  touch "$root/.complete"
fi
echo "$root"
