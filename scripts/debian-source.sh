# Shared by the scripts that build a library from Debian's own source package.
# Source it; run as root (apt-get).

# Installs the named Debian packages that are missing and, the first time, adds the
# deb-src entry that `apt-get source` needs.
ensure_build_packages() {
  local missing=() p need_update=
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  local sources=/etc/apt/sources.list.d/velmora-deb-src.sources
  if [ ! -f "$sources" ]; then
    cat >"$sources" <<'END'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
END
    need_update=1
  fi
  # Security updates carry sources too: the library the setup program carries comes from one.
  local security=/etc/apt/sources.list.d/velmora-deb-src-security.sources
  if [ ! -f "$security" ] || ! grep -q bookworm-security "$security"; then
    cat >"$security" <<'END'
Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
END
    need_update=1
  fi
  if [ ${#missing[@]} -gt 0 ] || [ -n "$need_update" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >&2
    [ ${#missing[@]} -eq 0 ] || apt-get install -y --no-install-recommends "${missing[@]}" >&2
  fi
}

# The cache folder of a build: <cache>/<name>-<version>-static-<tag>, the tag made from
# the build options, so that other options make another folder.
cache_prefix() {
  local name=$1 version=$2; shift 2
  local tag
  tag=$(printf '%s\n' "$@" | sha256sum | cut -c1-12)
  echo "${QM_CACHE:-/var/cache/velmora}/$name-${version//[^0-9A-Za-z.]/_}-static-$tag"
}

# Unpacks Debian's source package <package>=<version> into ./source.
unpack_debian_source() {
  apt-get source --download-only "$1=$2" >&2
  dpkg-source --no-check -x "$1"_*.dsc source >&2
}

# start_source_build <prefix> <package> <version> <result>: where the build in <prefix> is
# complete, prints <result> and ends the script; otherwise unpacks the source package into a
# fresh <prefix>.work and goes there.
start_source_build() {
  if [ -f "$1/.complete" ]; then
    echo "$4"
    exit 0
  fi
  rm -rf "$1.work" "$1"
  mkdir -p "$1.work" "$1"
  cd "$1.work"
  unpack_debian_source "$2" "$3"
}

# finish_source_build <prefix> <result>: marks the build in <prefix> complete, removes its
# work folder and prints <result>.
finish_source_build() {
  touch "$1/.complete"
  cd /
  rm -rf "$1.work"
  echo "$2"
}
