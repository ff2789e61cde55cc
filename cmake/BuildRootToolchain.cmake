# Builds against the Debian 11 root that scripts/build-root.sh makes (glibc 2.31), with that
# root's own compiler and C++ runtime, so that what is built runs on every desktop from
# then on. The root's path comes from the environment (QM_BUILD_ROOT), which the scripts set.
set(QM_BUILD_ROOT $ENV{QM_BUILD_ROOT})
if(NOT IS_DIRECTORY "${QM_BUILD_ROOT}")
  message(FATAL_ERROR "QM_BUILD_ROOT names no build root: '${QM_BUILD_ROOT}'")
endif()
set(CMAKE_SYSROOT ${QM_BUILD_ROOT})
set(CMAKE_C_COMPILER ${QM_BUILD_ROOT}/usr/bin/x86_64-linux-gnu-gcc-10)
set(CMAKE_CXX_COMPILER ${QM_BUILD_ROOT}/usr/bin/x86_64-linux-gnu-g++-10)
# Programs (moc, rcc, the packing tool) run on the build host; what is linked comes from
# the root, or from the static libraries built against it, which live inside it.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's binary tools, which read what the root's compiler writes: the root's own need
# its shared libraries, which are not on the host's search path.
foreach(tool AR RANLIB NM OBJCOPY OBJDUMP STRIP READELF ADDR2LINE LINKER)
  string(TOLOWER ${tool} name)
  if(tool STREQUAL "LINKER")
    set(name ld)
  endif()
  set(CMAKE_${tool} /usr/bin/${name} CACHE FILEPATH "")
endforeach()
