#!/usr/bin/env bash
# Builds Qt's base module as static libraries from Debian's own source package against the
# build root (scripts/build-root.sh), configured with only what the setup program and the
# uninstaller use, and keeps it inside the root in a folder named by the version and the
# options, so that later runs on this machine reuse it. Prints the folder's path on the
# host on its last line. Run as root (apt-get).
#   scripts/build-static-qt.sh
set -euo pipefail
source "$(dirname "$0")/debian-source.sh"
source "$(dirname "$0")/build-root-env.sh"

xkbcommon=$(bash "$(dirname "$0")/build-static-xkbcommon.sh" | tail -n 1)
ensure_build_packages dpkg-dev cmake ninja-build pkg-config perl python3 qt6-base-dev \
  qt6-base-dev-tools
# The version of Debian's shared Qt, which the day-to-day build uses.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
unused_features=(
  # Core
  animation sharedmemory systemsemaphore mimetype-database filesystemwatcher
  hijricalendar jalalicalendar sql network testlib printsupport concurrent xml dbus
  # Gui
  accessibility sessionmanager tabletevent whatsthis movie pdf textodfwriter
  textmarkdownreader textmarkdownwriter undocommand undostack undogroup systemtrayicon
  cssparser vnc linuxfb eglfs kms directfb evdev libinput tuiotouch gif ico jpeg
  imageformat_bmp imageformat_ppm imageformat_xbm vulkan opengl
  # Widgets
  calendarwidget datetimeedit dial fontcombobox fontdialog colordialog wizard mdiarea
  dockwidget tabwidget tabbar textbrowser lcdnumber splashscreen
  statusbar syntaxhighlighter undoview columnview tablewidget treewidget listwidget
  inputdialog errormessage progressdialog keysequenceedit graphicsview graphicseffect
  commandlinkbutton toolbox style-windows
)
options=(
  -static -release -optimize-size -gc-binaries
  -no-icu -no-glib -xcb -bundled-xcb-xinput -fontconfig -system-freetype
  -qt-harfbuzz -qt-pcre -qt-libpng -qt-zlib -no-libjpeg
  -nomake examples -nomake tests
  "${unused_features[@]/#/-no-feature-}"
)
# No unwind tables where Qt is built without exceptions (all but QtCore): nothing unwinds
# through it, and the tables were an eighth of each program.
cmake_flags=(
  -DCMAKE_C_FLAGS=-fno-asynchronous-unwind-tables
  -DCMAKE_CXX_FLAGS=-fno-asynchronous-unwind-tables
)
# Qt's own tools (moc, rcc, uic, qmake and the library they share: a fifth of the build)
# are the host's, Debian's of the same version, which the day-to-day build runs too.
cmake_flags+=(-DQT_FORCE_FIND_TOOLS=ON "${QM_QT_HOST_TOOLS[@]}")
prefix=$QM_BUILD_ROOT$(root_cache_prefix qt "$version" "$xkbcommon" "$(sha256sum <"$QM_TOOLCHAIN")" \
  "${options[@]}" "${cmake_flags[@]}")

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# A build that an earlier run left unfinished goes on where it stopped.
work=$prefix.work
if [ ! -f "$work/build/build.ninja" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  cd "$work"
  unpack_debian_source qt6-base "$version"
  mkdir build
  cd build
  PKG_CONFIG_LIBDIR=$QM_BUILD_ROOT$xkbcommon/lib/pkgconfig:$PKG_CONFIG_LIBDIR \
    ../source/configure -prefix "$prefix" "${options[@]}" \
    -- -DCMAKE_TOOLCHAIN_FILE="$QM_TOOLCHAIN" "${cmake_flags[@]}" >&2
fi
cd "$work/build"
cmake --build . --parallel "$(nproc)" >&2
cmake --install . >&2
touch "$prefix/.complete"
cd /
rm -rf "$work"
echo "$prefix"
