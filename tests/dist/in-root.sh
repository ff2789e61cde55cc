#!/bin/sh
# Runs a program inside an unpacked system root as that system's root user would: in a
# mount namespace of its own with /proc, /dev and the X server's socket folder, with the
# UTF-8 locale of a desktop session and nothing of the caller's environment but DISPLAY.
# What the program leaves running keeps the namespace.
#   in-root.sh <root> <program> [arguments...]
set -eu
exec unshare --mount --propagation private sh -ec '
  root=$1
  shift
  # A mount point of its own, so that the mount table inside names the root "/".
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  if [ -d /tmp/.X11-unix ]; then
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  fi
  exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${DISPLAY:+DISPLAY=$DISPLAY} "$@"
' in-root "$@"
