# The libraries the program links. By default their shared libraries. With FOLVANE_STATIC_LINK
# (the release preset) the program is linked whole, as a static PIE: the archives of every library
# and of the C and C++ runtimes are linked into it, and a run loads no shared object. Most of a
# short run (`--version`, `check` of one page) was the dynamic loader's work and the pages it
# touched: mapping the shared libraries, relocating them, looking up their symbols.
# - Debian ships no archive of fmt: its compiled part is built here from its headers
#   (cmake/fmt_compiled.cpp), under the name fmt's own package gives it, fmt::fmt.
# - Nor of libspng: it is compiled here from its source (third_party/libspng, the version Debian
#   ships, compiled with the options Debian uses), under the name pkg-config gives it.
# - ICU's data (30 MB) comes with its archive: the program reads from disk only the pages it uses.
#   The archive of ICU's code with the shared library of its data would copy all of it into the
#   program's memory at every start (the program refers to it as data, a copy relocation).
# glibc's archive warns that ICU's plugin loader (dlopen) would need the shared C library at run
# time: the program loads no ICU plugin.

# A build folder configured before in the other mode keeps the libraries it found in its cache.
set(cached EXPAT_LIBRARY ICU_UC_LIBRARY_RELEASE ICU_DATA_LIBRARY_RELEASE ZLIB_LIBRARY_RELEASE pkgcfg_lib_RE2_re2
  pkgcfg_lib_SPNG_spng)
foreach(var IN LISTS cached)
  if(FOLVANE_STATIC_LINK AND "${${var}}" MATCHES "\\.so" OR NOT FOLVANE_STATIC_LINK AND "${${var}}" MATCHES "\\.a$")
    unset(${var} CACHE)
  endif()
endforeach()

if(FOLVANE_STATIC_LINK)
  set(shared_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  # Only the program's link: a test or benchmark program may load a C++ library's shared object,
  # which must share one libstdc++ with it. The program stays position-independent (it reads
  # untrusted input, and its addresses are randomised at every start).
  set(FOLVANE_PROGRAM_LINK_OPTIONS -static-pie)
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
  enable_language(C)
  add_library(spng_compiled STATIC "${PROJECT_SOURCE_DIR}/third_party/libspng/spng.c")
  target_compile_definitions(spng_compiled PUBLIC SPNG_STATIC PRIVATE SPNG_DISABLE_OPT)
  # Its own warnings are not ours to mend: the project's warning flags are for C++. It reads
  # untrusted input, so it keeps the hardening Debian builds it with.
  set_target_properties(spng_compiled PROPERTIES COMPILE_OPTIONS "" C_STANDARD 99)
  target_compile_options(spng_compiled PRIVATE -w -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2)
  target_include_directories(spng_compiled SYSTEM PUBLIC "${PROJECT_SOURCE_DIR}/third_party/libspng")
  add_library(PkgConfig::SPNG ALIAS spng_compiled)
else()
  find_package(fmt REQUIRED)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
endif()

find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc data)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

if(FOLVANE_STATIC_LINK)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ${shared_suffixes})
  # The archive of ICU's common library names none of what it needs itself: its data, and libm.
  set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data Threads::Threads m)
  target_link_libraries(spng_compiled PUBLIC ZLIB::ZLIB m)
endif()
