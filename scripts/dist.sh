#!/usr/bin/env bash
# Builds the distributable setup program dist/velmora against the Debian 11 build root
# (scripts/build-root.sh, glibc 2.31) with that root's compiler: Qt linked statically (built
# once per machine from Debian's own source, see build-static-qt.sh), libxkbcommon likewise,
# the C++ runtime, SQLite (build-sqlite.sh), liblzma and the X11 helper libraries that Debian
# ships as static libraries linked in. It carries the Uninstaller, regsvr32.exe, qmbatch and
# the 7-Zip decoding library (build-sevenzip.sh), built the same way. The host then needs only glibc
# 2.31 or newer, libX11, libxcb, fontconfig and freetype; scripts/check-glibc.sh proves it.
# Run as root (apt-get); the first run builds Qt, later runs reuse it.
#   scripts/dist.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >&2
source scripts/debian-source.sh
source scripts/build-root-env.sh
qt=$(bash scripts/build-static-qt.sh | tail -n 1)
xkbcommon=$(bash scripts/build-static-xkbcommon.sh | tail -n 1)
sevenzip=$(bash scripts/build-sevenzip.sh | tail -n 1)
sqlite=$(bash scripts/build-sqlite.sh | tail -n 1)

lib=$QM_BUILD_ROOT/usr/lib/x86_64-linux-gnu
static_libraries=(
  -DSQLite3_LIBRARY=$sqlite/lib/libsqlite3.a -DSQLite3_INCLUDE_DIR=$sqlite/include
  -DZLIB_LIBRARY=$lib/libz.a -DLIBLZMA_LIBRARY=$lib/liblzma.a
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

# The compiler cache, kept with the other caches: a later run compiles only what changed.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${QM_CACHE:-/var/cache/velmora}/ccache}
  export CCACHE_DEPEND=true CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

export PKG_CONFIG_LIBDIR=$QM_BUILD_ROOT$xkbcommon/lib/pkgconfig:$PKG_CONFIG_LIBDIR
cmake -S . -B build-dist -G Ninja -DCMAKE_TOOLCHAIN_FILE="$QM_TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DQM_DISTRIBUTABLE=ON -DCMAKE_PREFIX_PATH="$qt" \
  "${QM_QT_HOST_TOOLS[@]}" \
  -DQM_SEVENZIP_LIBRARY="$sevenzip" "${static_libraries[@]}" "${launcher[@]}" >&2
cmake --build build-dist --target velmora >&2

# The libraries a program asks the host for, by name.
needed() {
  objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }'
}
glibc='libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2'
host_libraries="^($glibc|libX11\.so\.6|libxcb\.so\.1|libfontconfig\.so\.1|libfreetype\.so\.6)$"
programs=(build-dist/bin/velmora.bin build-dist/bin/Uninstaller build-dist/bin/regsvr32.exe
          build-dist/bin/qmbatch "$sevenzip")
for program in "${programs[@]}"; do
  if needed "$program" | grep -Ev "$host_libraries"; then
    echo "dist: $program needs the libraries above, which a host need not have" >&2
    exit 1
  fi
done
bash scripts/check-glibc.sh 2.31 "${programs[@]}" >build-dist/glibc-symbols.txt
grep -v '^ ' build-dist/glibc-symbols.txt >&2

mkdir -p dist
cp build-dist/bin/velmora dist/velmora.partial
mv dist/velmora.partial dist/velmora
echo "dist/velmora: $(stat -c %s dist/velmora) bytes; it asks the host for:"
needed dist/velmora | sed 's/^/  /'
