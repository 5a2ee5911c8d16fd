# The libraries the program links besides libspng. By default their shared libraries. With
# FOLVANE_STATIC_LINK (the release preset) their archives are linked into the program, as are
# libstdc++ and libgcc: a run then loads only libc, libm, libspng and zlib, and the dynamic
# loader's relocations and symbol lookups, most of a short run's time (`--version`, `check` of one
# page), shrink with them.
# - Debian ships no archive of fmt: its compiled part is built here from its headers
#   (cmake/fmt_compiled.cpp), under the name fmt's own package gives it, fmt::fmt.
# - ICU's data (30 MB) comes with its archive: the program reads from disk only the pages it uses.
#   The archive of ICU's code with the shared library of its data would copy all of it into the
#   program's memory at every start (the program refers to it as data, a copy relocation).

# A build folder configured before in the other mode keeps the libraries it found in its cache.
set(cached EXPAT_LIBRARY ICU_UC_LIBRARY_RELEASE ICU_DATA_LIBRARY_RELEASE ZLIB_LIBRARY_RELEASE pkgcfg_lib_RE2_re2)
foreach(var IN LISTS cached)
  if(FOLVANE_STATIC_LINK AND "${${var}}" MATCHES "\\.so" OR NOT FOLVANE_STATIC_LINK AND "${${var}}" MATCHES "\\.a$")
    unset(${var} CACHE)
  endif()
endforeach()

if(FOLVANE_STATIC_LINK)
  set(shared_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  # Only the program's link: a test or benchmark program may load a C++ library's shared object,
  # which must share one libstdc++ with it.
  set(FOLVANE_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  # The program's own relocations (about 12,000, one per address in its tables) packed as RELR
  # (glibc 2.36): a few kilobytes the loader applies in a tight loop, not 280 KB of entries.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" FOLVANE_PACK_RELOCS)
  if(FOLVANE_PACK_RELOCS)
    list(APPEND FOLVANE_PROGRAM_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
  endif()
  find_path(FMT_INCLUDE_DIR fmt/format-inl.h REQUIRED)
  add_library(fmt_compiled STATIC "${CMAKE_CURRENT_LIST_DIR}/fmt_compiled.cpp")
  target_include_directories(fmt_compiled SYSTEM PUBLIC "${FMT_INCLUDE_DIR}")
  add_library(fmt::fmt ALIAS fmt_compiled)
else()
  find_package(fmt REQUIRED)
endif()

find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc data)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

if(FOLVANE_STATIC_LINK)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ${shared_suffixes})
  # The archive of ICU's common library names none of what it needs itself: its data, and libm.
  set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data Threads::Threads m)
endif()
