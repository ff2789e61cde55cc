#!/usr/bin/env bash
# Builds Qt's base module as static libraries from Debian's own source package, configured
# for what the setup program and the uninstaller use, and keeps it in a cache folder named
# by the version and the options, so that later runs on this machine reuse it.
# Prints the install prefix on its last line. Run as root (apt-get).
#   scripts/build-static-qt.sh
set -euo pipefail
source "$(dirname "$0")/debian-source.sh"

# The version of Debian's shared Qt, which the day-to-day build uses.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
options=(
  -static -release -optimize-size
  -no-icu -no-dbus -no-opengl -no-glib -no-feature-vulkan
  -no-feature-sql -no-feature-network -no-feature-testlib -no-feature-printsupport
  -no-feature-concurrent -no-feature-xml
  -xcb -bundled-xcb-xinput -fontconfig -system-freetype
  -qt-harfbuzz -qt-pcre -qt-libpng -qt-zlib -no-libjpeg
  -nomake examples -nomake tests
)
prefix=$(cache_prefix qt "$version" "${options[@]}")

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

build_packages=(
  dpkg-dev cmake ninja-build pkg-config perl python3
  libfontconfig-dev libfreetype-dev libx11-dev libx11-xcb-dev libxcb1-dev
  libxcb-icccm4-dev libxcb-image0-dev libxcb-keysyms1-dev libxcb-randr0-dev
  libxcb-render0-dev libxcb-render-util0-dev libxcb-shape0-dev libxcb-shm0-dev
  libxcb-sync-dev libxcb-xfixes0-dev libxcb-xkb-dev libxcb-util-dev
  libxkbcommon-dev libxkbcommon-x11-dev libsm-dev libice-dev
)
ensure_build_packages "${build_packages[@]}"

# A build that an earlier run left unfinished goes on where it stopped.
work=$prefix.work
if [ ! -f "$work/build/build.ninja" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  cd "$work"
  unpack_debian_source qt6-base "$version"
  mkdir build
  cd build
  ../source/configure -prefix "$prefix" "${options[@]}" >&2
fi
cd "$work/build"
cmake --build . --parallel "$(nproc)" >&2
cmake --install . >&2
touch "$prefix/.complete"
cd /
rm -rf "$work"
echo "$prefix"
