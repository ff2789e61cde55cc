#!/usr/bin/env bash
# Builds libxkbcommon and libxkbcommon-x11 as static libraries from Debian's own source
# package (Debian ships them only as shared libraries) and keeps them in a cache folder
# named by the version and the options, so that later runs on this machine reuse them.
# Prints the install prefix on its last line. Run as root (apt-get).
#   scripts/build-static-xkbcommon.sh
set -euo pipefail
source "$(dirname "$0")/debian-source.sh"

version=$(dpkg-query -W -f='${Version}' libxkbcommon-dev)
options=(
  -Ddefault_library=static -Dbuildtype=release -Db_ndebug=true
  -Denable-x11=true -Denable-wayland=false -Denable-docs=false -Denable-tools=false
  -Denable-xkbregistry=false
  -Dxkb-config-root=/usr/share/X11/xkb -Dx-locale-root=/usr/share/X11/locale
)
prefix=$(cache_prefix xkbcommon "$version" "${options[@]}")

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

build_packages=(dpkg-dev meson ninja-build pkg-config bison libxcb1-dev libxcb-xkb-dev)
ensure_build_packages "${build_packages[@]}"

work=$prefix.work
rm -rf "$work"
mkdir -p "$work"
cd "$work"
unpack_debian_source libxkbcommon "$version"
meson setup build source --prefix "$prefix" --libdir lib "${options[@]}" >&2
ninja -C build install >&2
touch "$prefix/.complete"
cd /
rm -rf "$work"
echo "$prefix"
