#!/usr/bin/env bash
# Times a silent install of a large payload (about 300 MB in about 2,000 files, half
# compressible, half not) against `7zz x` of the same archive followed by `cp -a` of
# the result into a fresh folder, and measures the setup program's peak memory.
#   scripts/bench-install.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velmora_program qmpack bench_payload_generator regsvr32 \
  Uninstaller velmora_art velmora_manifest >/dev/null

work=$PWD/build/bench-install
archive=$work/payload.7z
mkdir -p "$work"
if [ ! -f "$archive" ]; then
  rm -rf "$work/payload"
  build/bin/bench_payload_generator "$work/payload" 300 2000
  (cd "$work/payload" && 7zz a -t7z -mf=BCJ2 -m0=LZMA -bso0 -bsp0 "$archive" .)
fi
build/bin/qmpack --program build/bin/velmora.bin --output "$work/velmora" \
  --manifest build/product/Setup.ini --welcome build/art/welcome.png \
  --installok build/art/installok.png --archive "$archive" \
  --library /usr/lib/p7zip/7z.so --uninstaller build/bin/Uninstaller
echo "payload: $(du -sm "$work/payload" | cut -f1) MiB in $(find "$work/payload" -type f | wc -l) files," \
     "archive $(du -m "$archive" | cut -f1) MiB"

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

setup_times=() pair_times=() peaks=()
for i in $(seq "$runs"); do
  sandbox=$work/sandbox
  rm -rf "$sandbox" "$work/x" "$work/copy"
  mkdir -p "$sandbox/root/desktop" "$sandbox/root/usr/local/libexec/qm" "$sandbox/tmp"
  chmod 0700 "$sandbox/tmp"
  cp build/bin/regsvr32.exe "$sandbox/root/usr/local/libexec/qm/"
  sync
  start=$(now)
  QM_SYSROOT=$sandbox/root TMPDIR=$sandbox/tmp QT_QPA_PLATFORM=offscreen \
    /usr/bin/time -f %M -o "$work/peak" "$work/velmora" /VERYSILENT
  setup_times+=("$(echo "$(now) - $start" | bc)")
  peaks+=("$(cat "$work/peak")")

  sync
  start=$(now)
  7zz x -bso0 -bsp0 -o"$work/x" "$archive"
  cp -a "$work/x" "$work/copy"
  pair_times+=("$(echo "$(now) - $start" | bc)")
done

setup=$(printf '%s\n' "${setup_times[@]}" | median)
pair=$(printf '%s\n' "${pair_times[@]}" | median)
peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
echo "setup program, median of $runs: ${setup} s"
echo "7zz x + cp -a, median of $runs: ${pair} s"
echo "ratio: $(echo "scale=3; $setup / $pair" | bc)"
echo "setup program peak memory: $((peak / 1024)) MiB"
rm -rf "$work/sandbox" "$work/x" "$work/copy"
