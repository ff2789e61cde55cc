#!/usr/bin/env bash
# Builds the setup program and runs it: the wizard where a display is, a silent install
# of the embedded product into a sandbox where none is.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velmora qmreg regsvr32

sandbox=$PWD/build/sandbox
rm -rf "$sandbox"
mkdir -p "$sandbox/root/usr/local/libexec/qm" "$sandbox/root/desktop" "$sandbox/tmp"
chmod 0700 "$sandbox/tmp"
cp build/bin/regsvr32.exe "$sandbox/root/usr/local/libexec/qm/"
export QM_SYSROOT=$sandbox/root TMPDIR=$sandbox/tmp QM_PRODUCT_LOG=$sandbox/product.log

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/velmora
fi

status=0
QT_QPA_PLATFORM=offscreen build/bin/velmora /VERYSILENT || status=$?
echo "velmora /VERYSILENT ended with status $status"
echo
echo "Installed files:"
find "$QM_SYSROOT" -type f -o -type l | sed "s|^$QM_SYSROOT|  |" | sort | grep -v '/var/lib/qm/'
echo
echo "Install record:"
build/bin/qmreg query 'HKLM\SoftWare\Microsoft\Windows\CurrentVersion\Uninstall\{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1' || true
echo
echo "What the product was asked to do:"
sed 's/^/  /' "$QM_PRODUCT_LOG" 2>/dev/null || echo "  (nothing)"
exit "$status"
