# Sourced by the scripts that build against the Debian 11 build root (scripts/build-root.sh):
# makes the root if needed and points the compiler, pkg-config and CMake at it.
# Sets QM_BUILD_ROOT, QM_ROOT_OPT (where the static libraries built against the root live,
# as seen inside it) and QM_TOOLCHAIN (the CMake toolchain file). Run as root.

QM_BUILD_ROOT=$(bash "$(dirname "${BASH_SOURCE[0]}")/build-root.sh" | tail -n 1)
QM_ROOT_OPT=/opt/velmora
QM_TOOLCHAIN=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../cmake/BuildRootToolchain.cmake")
export QM_BUILD_ROOT
export CC="$QM_BUILD_ROOT/usr/bin/x86_64-linux-gnu-gcc-10 --sysroot=$QM_BUILD_ROOT"
export CXX="$QM_BUILD_ROOT/usr/bin/x86_64-linux-gnu-g++-10 --sysroot=$QM_BUILD_ROOT"
export PKG_CONFIG_SYSROOT_DIR=$QM_BUILD_ROOT
export PKG_CONFIG_LIBDIR=$QM_BUILD_ROOT/usr/lib/x86_64-linux-gnu/pkgconfig:$QM_BUILD_ROOT/usr/share/pkgconfig
unset PKG_CONFIG_PATH

# root_cache_prefix <name> <version> <option>...: the folder, as seen inside the root, of a
# static library built against it, named by version and options.
root_cache_prefix() {
  local name=$1 version=$2; shift 2
  local tag
  tag=$(printf '%s\n' "$@" | sha256sum | cut -c1-12)
  echo "$QM_ROOT_OPT/$name-${version//[^0-9A-Za-z.]/_}-static-$tag"
}

# Where the host's Qt tools are (moc, rcc, uic), for the static Qt built against the root
# and for what is built with it: Debian's, of the same version.
QM_QT_HOST_TOOLS=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
