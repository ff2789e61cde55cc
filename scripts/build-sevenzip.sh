#!/usr/bin/env bash
# Builds the 7-Zip decoding library the setup program carries (the 7z format, extraction
# only: platform/sevenzip/library/makefile.gcc) from Debian's own 7-Zip source against the
# build root, with the C++ runtime linked in, and keeps it inside the root in a folder named
# by the version and the options. Prints the library's path on the host on its last line.
# Run as root (apt-get).
#   scripts/build-sevenzip.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian-source.sh"
source "$here/build-root-env.sh"

ensure_build_packages dpkg-dev p7zip-full
# The source of the library Debian ships, the one the day-to-day build uses.
version=$(dpkg-query -W -f='${Version}' p7zip-full)
makefile=$here/../platform/sevenzip/library/makefile.gcc
flags="--sysroot=$QM_BUILD_ROOT -O2"
ldflags="--sysroot=$QM_BUILD_ROOT -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,-z,defs -s"
prefix=$QM_BUILD_ROOT$(root_cache_prefix 7z "$version" "$flags" "$ldflags" "$(sha256sum <"$makefile")")

start_source_build "$prefix" p7zip "$version" "$prefix/7z.so"
bundle=source/CPP/7zip/Bundles/Format7zExtractR
cp "$makefile" "$bundle/makefile.gcc"
make -C "$bundle" -f ../../cmpl_gcc.mak -j"$(nproc)" \
  CROSS_COMPILE="$QM_BUILD_ROOT/usr/bin/x86_64-linux-gnu-" \
  DEB_7Z_CFLAGS="$flags" DEB_7Z_CXXFLAGS="$flags" DEB_7Z_LDFLAGS="$ldflags" >&2
cp "$bundle/b/g/7z.so" "$prefix/7z.so"
finish_source_build "$prefix" "$prefix/7z.so"
