#!/usr/bin/env bash
# Times silent installs against 7-Zip's own extractor on the very same archive, in
# interleaved rounds so that a busy machine weighs on every side alike:
#   - a payload of about 300 MB in 2,000 files (half compressible, half not);
#   - 20,000 small files of 1 to 8 KiB;
# each against `7zz x` alone and against `7zz x` followed by `cp -a` of the result, with
# the peak memory of the setup program and of `7zz x`. Then the start to a mapped window
# (the X server's map event, on a private Xvfb display) of the setup program with the
# default and with the 300 MB payload, against a bare Qt window and against that window
# with one Chinese label (what the font set-up of any text costs).
#   scripts/bench-install.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velmora velmora_program qmpack regsvr32 qmbatch Uninstaller velmora_art \
  velmora_manifest bench_payload_generator bench_window_start bench_bare_window >/dev/null

work=$PWD/build/bench-install
mkdir -p "$work"

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { echo "scale=3; $1 / $2" | bc; }

# make_setup <name> <files> <smallest KiB> <largest KiB>: the payload, the setup program
# carrying it and a copy of the very archive it carries.
make_setup() {
  local name=$1 payload=$work/$1
  if [ ! -f "$work/$name.7z" ]; then
    rm -rf "$payload"
    build/bin/bench_payload_generator "$payload" "$2" "$3" "$4"
    build/bin/qmpack --program build/bin/velmora.bin --output "$work/velmora-$name" \
      --manifest build/product/Setup.ini --welcome build/art/welcome.png --welcome-2x build/art/welcome@2x.png \
      --installok build/art/installok.png --installok-2x build/art/installok@2x.png --payload "$payload" \
      --library /usr/lib/p7zip/7z.so --uninstaller build/bin/Uninstaller \
      --regsvr32 build/bin/regsvr32.exe --qmbatch build/bin/qmbatch \
      --icon build/art/velmora-icon.png \
      --write-archive "$work/$name.7z.partial"
    mv "$work/$name.7z.partial" "$work/$name.7z"
  fi
  echo "$name: $(find "$payload" -type f | wc -l) files, $(du -sm "$payload" | cut -f1) MiB," \
       "archive $(du -m "$work/$name.7z" | cut -f1) MiB"
}

# One round of <name>: the silent install, `7zz x`, and `7zz x` + `cp -a`. Appends
# "setup extract pair setup-peak-KiB extract-peak-KiB" to $work/<name>.times.
round() {
  local name=$1 sandbox=$work/sandbox
  rm -rf "$sandbox" "$work/x" "$work/copy"
  mkdir -p "$sandbox/root/desktop" "$sandbox/root/usr/local/libexec/qm" "$sandbox/tmp"
  chmod 0700 "$sandbox/tmp"
  cp build/bin/regsvr32.exe "$sandbox/root/usr/local/libexec/qm/"
  sync
  local start setup extract pair
  start=$(now)
  QM_SYSROOT=$sandbox/root TMPDIR=$sandbox/tmp QT_QPA_PLATFORM=offscreen \
    /usr/bin/time -f %M -o "$work/setup.peak" "$work/velmora-$name" /VERYSILENT
  setup=$(echo "$(now) - $start" | bc)
  rm -rf "$sandbox"
  sync
  start=$(now)
  /usr/bin/time -f %M -o "$work/7zz.peak" 7zz x -bso0 -bsp0 -o"$work/x" "$work/$name.7z"
  extract=$(echo "$(now) - $start" | bc)
  rm -rf "$work/x"
  sync
  start=$(now)
  7zz x -bso0 -bsp0 -o"$work/x" "$work/$name.7z"
  cp -a "$work/x" "$work/copy"
  pair=$(echo "$(now) - $start" | bc)
  rm -rf "$work/x" "$work/copy"
  echo "$setup $extract $pair $(cat "$work/setup.peak") $(cat "$work/7zz.peak")" >>"$work/$name.times"
}

# The time the install of <name> spends putting its undo log and its files on disk (fsync,
# fdatasync, syncfs, wall clock, counted by strace on those calls alone), against the
# median install time.
flush_cost() {
  local name=$1 sandbox=$work/sandbox flushed setup
  rm -rf "$sandbox"
  mkdir -p "$sandbox/root/desktop" "$sandbox/root/usr/local/libexec/qm" "$sandbox/tmp"
  chmod 0700 "$sandbox/tmp"
  cp build/bin/regsvr32.exe "$sandbox/root/usr/local/libexec/qm/"
  sync
  QM_SYSROOT=$sandbox/root TMPDIR=$sandbox/tmp QT_QPA_PLATFORM=offscreen \
    strace -f -w -c -U name,calls,time-total --seccomp-bpf -e trace=fsync,fdatasync,syncfs \
    -o "$work/flush.summary" "$work/velmora-$name" /VERYSILENT
  rm -rf "$sandbox"
  flushed=$(awk '$1 == "fsync" || $1 == "fdatasync" || $1 == "syncfs" {t += $3; n += $2}
    END {printf "%.3f %d", t, n}' "$work/flush.summary")
  setup=$(column_median "$name" 1)
  echo "  flush to disk       ${flushed% *} s in ${flushed#* } calls, $(echo "scale=1; 100 * ${flushed% *} / $setup" | bc)% of the setup program's time (goal: at most 5)"
}

column_median() { awk -v c="$2" '{print $c}' "$work/$1.times" | median; }
column_max() { awk -v c="$2" '{print $c}' "$work/$1.times" | sort -n | tail -1; }

report() {
  local name=$1 goal_x=$2 goal_pair=$3 setup extract pair
  setup=$(column_median "$name" 1)
  extract=$(column_median "$name" 2)
  pair=$(column_median "$name" 3)
  echo "$name, medians of $rounds rounds:"
  echo "  setup program       ${setup} s, peak $(($(column_max "$name" 4) / 1024)) MiB"
  echo "  7zz x               ${extract} s, peak $(($(column_max "$name" 5) / 1024)) MiB"
  echo "  7zz x + cp -a       ${pair} s"
  echo "  setup / 7zz x       $(ratio "$setup" "$extract")   (goal: at most $goal_x)"
  echo "  setup / 7zz x+cp    $(ratio "$setup" "$pair")   (goal: at most $goal_pair)"
}

# Start to a mapped window, in ms, on the private display; appends to $work/window.times
# "bare label default large" (label: the bare window with one Chinese label).
window_round() {
  local sandbox=$work/window-sandbox line="" command
  for command in build/bin/bench_bare_window "build/bin/bench_bare_window label" \
    build/bin/velmora "$work/velmora-large"; do
    rm -rf "$sandbox"
    mkdir -p "$sandbox/root" "$sandbox/tmp"
    chmod 0700 "$sandbox/tmp"
    # shellcheck disable=SC2086 # a command with its argument
    line="$line $(QM_SYSROOT=$sandbox/root TMPDIR=$sandbox/tmp XDG_RUNTIME_DIR=$sandbox/tmp \
      build/bin/bench_window_start $command)"
  done
  rm -rf "$sandbox"
  echo "$line" >>"$work/window.times"
}

make_setup large 2000 10 290
make_setup small 20000 1 8
echo "machine: $(nproc) cores, load at start: $(cut -d' ' -f1-3 /proc/loadavg)"

rm -f "$work"/*.times
for i in $(seq "$rounds"); do
  round large
  round small
done
report large 0.7 "-"
flush_cost large
report small "-" 1.05
flush_cost small

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
sleep 1
for i in $(seq "$rounds"); do
  DISPLAY=$display window_round
done
bare=$(awk '{print $1}' "$work/window.times" | median)
label=$(awk '{print $2}' "$work/window.times" | median)
default=$(awk '{print $3}' "$work/window.times" | median)
large=$(awk '{print $4}' "$work/window.times" | median)
echo "start to a mapped window, medians of $rounds rounds:"
echo "  bare Qt window              ${bare} ms"
echo "  bare, one Chinese label     ${label} ms   ratio $(ratio "$label" "$bare") (the font set-up any text costs)"
echo "  setup, default payload      ${default} ms   ratio $(ratio "$default" "$bare") (goal: at most 1.2)"
echo "  setup, 300 MB payload       ${large} ms   ratio $(ratio "$large" "$bare") (goal: at most 1.2)"
echo "machine load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
