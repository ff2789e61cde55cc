#!/usr/bin/env bash
# Builds libxkbcommon and libxkbcommon-x11 as static libraries from Debian's own source
# package (Debian ships them only as shared libraries) against the build root, and keeps
# them inside it in a folder named by the version and the options, so that later runs on
# this machine reuse them. Prints the folder, as seen inside the root, on its last line.
# Run as root (apt-get).
#   scripts/build-static-xkbcommon.sh
set -euo pipefail
source "$(dirname "$0")/debian-source.sh"
source "$(dirname "$0")/build-root-env.sh"

ensure_build_packages dpkg-dev meson ninja-build pkg-config bison libxkbcommon-dev
version=$(dpkg-query -W -f='${Version}' libxkbcommon-dev)
options=(
  -Ddefault_library=static -Dbuildtype=release -Db_ndebug=true
  -Denable-x11=true -Denable-wayland=false -Denable-docs=false -Denable-tools=false
  -Denable-xkbregistry=false
  -Dxkb-config-root=/usr/share/X11/xkb -Dx-locale-root=/usr/share/X11/locale
)
prefix=$(root_cache_prefix xkbcommon "$version" "${options[@]}")

if [ -f "$QM_BUILD_ROOT$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$QM_BUILD_ROOT$prefix.work
rm -rf "$work" "$QM_BUILD_ROOT$prefix"
mkdir -p "$work"
cd "$work"
unpack_debian_source libxkbcommon "$version"
meson setup build source --prefix "$prefix" --libdir lib "${options[@]}" >&2
DESTDIR=$QM_BUILD_ROOT ninja -C build install >&2
touch "$QM_BUILD_ROOT$prefix/.complete"
cd /
rm -rf "$work"
echo "$prefix"
