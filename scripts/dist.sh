#!/usr/bin/env bash
# Builds the distributable setup program dist/velmora: Qt linked statically (built once per
# machine from Debian's own source, see build-static-qt.sh), libxkbcommon likewise, the C++
# runtime, SQLite and the X11 helper libraries that Debian ships as static libraries
# linked in. It carries the Uninstaller, regsvr32.exe and qmbatch, built the same way.
# The host then needs only glibc, libX11, libxcb, fontconfig and freetype.
# Run as root (apt-get); the first run builds Qt (some 40 minutes), later runs reuse it.
#   scripts/dist.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >&2
qt=$(bash scripts/build-static-qt.sh | tail -n 1)
xkbcommon=$(bash scripts/build-static-xkbcommon.sh | tail -n 1)
source scripts/debian-source.sh
ensure_build_packages libsqlite3-dev zlib1g-dev uuid-dev libx11-xcb-dev libsm-dev libice-dev \
  libxcb-icccm4-dev libxcb-image0-dev libxcb-keysyms1-dev libxcb-randr0-dev \
  libxcb-render0-dev libxcb-render-util0-dev libxcb-shape0-dev libxcb-shm0-dev \
  libxcb-sync-dev libxcb-xfixes0-dev libxcb-xkb-dev libxcb-util-dev

lib=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
static_libraries=(
  -DSQLite3_LIBRARY=$lib/libsqlite3.a -DZLIB_LIBRARY=$lib/libz.a
  -DX11_XCB_LIBRARY=$lib/libX11-xcb.a -DX11_X11_xcb_LIB=$lib/libX11-xcb.a
  -DX11_SM_LIB=$lib/libSM.a -DX11_ICE_LIB=$lib/libICE.a -DX11_uuid_LIB=$lib/libuuid.a
)
for component in ICCCM IMAGE KEYSYMS RANDR RENDER RENDERUTIL SHAPE SHM SYNC XFIXES XKB UTIL; do
  name=$(echo "$component" | tr 'A-Z' 'a-z' | sed 's/renderutil/render-util/')
  static_libraries+=(-DXCB_${component}_LIBRARY=$lib/libxcb-$name.a)
done
# libxkbcommon-x11's pkg-config file names xcb-xkb, which Debian also ships static.
static_libraries+=(-Dpkgcfg_lib_XKB_COMMON_X11_xcb-xkb=$lib/libxcb-xkb.a)
# What the static X11 helpers need in turn and do not name themselves: at the end of every
# link, after them.
static_libraries+=(-DCMAKE_CXX_STANDARD_LIBRARIES="$lib/libxcb-util.a $lib/libuuid.a")

export PKG_CONFIG_PATH=$xkbcommon/lib/pkgconfig
cmake -S . -B build-dist -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DQM_DISTRIBUTABLE=ON \
  -DCMAKE_PREFIX_PATH="$qt" "${static_libraries[@]}" >&2
cmake --build build-dist --target velmora >&2

# The libraries a program asks the host for, by name.
needed() {
  objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }'
}
host_libraries='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|libX11\.so\.6|libxcb\.so\.1|libfontconfig\.so\.1|libfreetype\.so\.6)$'
for program in velmora.bin Uninstaller regsvr32.exe qmbatch; do
  if needed "build-dist/bin/$program" | grep -Ev "$host_libraries"; then
    echo "dist: $program needs the libraries above, which a host need not have" >&2
    exit 1
  fi
done

mkdir -p dist
cp build-dist/bin/velmora dist/velmora.partial
mv dist/velmora.partial dist/velmora
echo "dist/velmora: $(stat -c %s dist/velmora) bytes; it asks the host for:"
needed dist/velmora | sed 's/^/  /'
