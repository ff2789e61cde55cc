#!/usr/bin/env bash
# Builds the SQLite library the distributable's programs link, from Debian's own source (the
# version the day-to-day build uses) against the build root: only what the registry store
# asks of it (plain tables, upserts, WAL, no extensions, views, triggers or virtual tables),
# small, each function in a section of its own for the linker to drop, and kept inside the
# root in a folder named by the version and the options. Prints the folder's path on the host
# on its last line (lib/libsqlite3.a, include/sqlite3.h). Run as root (apt-get).
#   scripts/build-sqlite.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian-source.sh"
source "$here/build-root-env.sh"

# tcl makes SQLite's single source file from its sources.
ensure_build_packages dpkg-dev tcl libsqlite3-dev
version=$(dpkg-query -W -f='${Version}' libsqlite3-dev)
# The grammar and the keywords are generated with these too, so the parser knows nothing
# of what is left out.
features=(
  -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_OMIT_DEPRECATED -DSQLITE_OMIT_SHARED_CACHE
  -DSQLITE_OMIT_PROGRESS_CALLBACK -DSQLITE_OMIT_AUTHORIZATION -DSQLITE_OMIT_JSON
  -DSQLITE_OMIT_UTF16 -DSQLITE_OMIT_COMPLETE -DSQLITE_OMIT_GET_TABLE -DSQLITE_OMIT_DECLTYPE
  -DSQLITE_OMIT_TCL_VARIABLE -DSQLITE_OMIT_TRACE -DSQLITE_OMIT_COMPILEOPTION_DIAGS
  -DSQLITE_OMIT_EXPLAIN -DSQLITE_OMIT_WINDOWFUNC -DSQLITE_OMIT_VIRTUALTABLE
  -DSQLITE_OMIT_ALTERTABLE -DSQLITE_OMIT_TRIGGER -DSQLITE_OMIT_VIEW
  -DSQLITE_OMIT_ANALYZE -DSQLITE_OMIT_REINDEX -DSQLITE_OMIT_INCRBLOB
  -DSQLITE_OMIT_DATETIME_FUNCS -DSQLITE_OMIT_INTROSPECTION_PRAGMAS -DSQLITE_OMIT_DESERIALIZE
  -DSQLITE_OMIT_GENERATED_COLUMNS -DSQLITE_OMIT_FOREIGN_KEY -DSQLITE_OMIT_CHECK
  -DSQLITE_OMIT_AUTOINCREMENT -DSQLITE_OMIT_CTE -DSQLITE_OMIT_SCHEMA_PRAGMAS
  -DSQLITE_OMIT_SCHEMA_VERSION_PRAGMAS -DSQLITE_OMIT_INTEGRITY_CHECK
  -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_DQS=0 -DSQLITE_MAX_EXPR_DEPTH=0
)
# No unwind tables: SQLite is C and nothing unwinds through it.
flags=(-Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fPIC)
prefix=$QM_BUILD_ROOT$(root_cache_prefix sqlite "$version" "$(sha256sum <"$QM_TOOLCHAIN")" \
  "${features[@]}" "${flags[@]}")

start_source_build "$prefix" sqlite3 "$version" "$prefix"
cd source
# The generators run on this machine; only the library is built against the root.
env -u CC -u CXX ./configure --disable-tcl >&2
env -u CC -u CXX make OPTS="${features[*]}" sqlite3.c >&2
$CC "${flags[@]}" "${features[@]}" -DSQLITE_THREADSAFE=1 -c sqlite3.c -o sqlite3.o
mkdir -p "$prefix/lib" "$prefix/include"
ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
cp sqlite3.h "$prefix/include/"
finish_source_build "$prefix" "$prefix"
