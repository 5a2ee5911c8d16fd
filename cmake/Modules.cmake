# Every folder of src/ is one static library `folvane_<folder>` built from the .cpp files it
# holds (sub-folders included). A folder's CMakeLists.txt names only what it links:
#   folvane_module(css DEPS folvane_base folvane_dom)
# A sub-folder that is a library of its own is named with EXCLUDE and left out of the sources.
function(folvane_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(sub IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  if(NOT sources)
    # A module of headers only.
    add_library(folvane_${name} INTERFACE)
    target_include_directories(folvane_${name} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}")
    target_link_libraries(folvane_${name} INTERFACE ${ARG_DEPS} fmt::fmt)
    return()
  endif()
  add_library(folvane_${name} STATIC ${sources})
  target_include_directories(folvane_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(folvane_${name} PUBLIC ${ARG_DEPS} fmt::fmt)
endfunction()

# A test program is compiled in batches of its files (a unity build): GoogleTest's and the
# standard headers' cost, most of a test file's compile time, is paid once per batch. A file whose
# file-local names clash with another's in its program is named in folvane_tests_alone (a list of
# paths below tests/) and compiled alone. FOLVANE_UNITY_TESTS=OFF compiles every file alone.
option(FOLVANE_UNITY_TESTS "Compile the test programs in batches of files" ON)
set(folvane_tests_batch_size 8)
# Seconds a test may run before it counts as hung (ctest's TIMEOUT of every test).
set(folvane_test_timeout 300)

# Every folder of tests/ holding *_test.cpp files becomes one test program linking the library
# of the folder it mirrors; tests/<dir>/CMakeLists.txt may add links with folvane_tests(...).
function(folvane_tests dir)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  string(REPLACE "/" "_" exe "${dir}")
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_LABEL)
    string(REGEX REPLACE "/.*" "" ARG_LABEL "${dir}")
  endif()
  add_executable(test_${exe} ${sources})
  target_include_directories(test_${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(test_${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock ZLIB::ZLIB)
  target_compile_definitions(test_${exe} PRIVATE
    FOLVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    FOLVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FOLVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The tests' own code runs for milliseconds, and optimising it under the sanitizers was half of
  # its compile time: it is built without; the libraries it tests keep the preset's level.
  target_compile_options(test_${exe} PRIVATE -O0)
  set_target_properties(test_${exe} PROPERTIES UNITY_BUILD ${FOLVANE_UNITY_TESTS}
                        UNITY_BUILD_BATCH_SIZE ${folvane_tests_batch_size})
  foreach(file IN LISTS sources)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${file}")
    if(rel IN_LIST folvane_tests_alone)
      set_source_files_properties("${file}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  # A test that hangs (a thread waiting for one that waits for it) fails at the timeout rather
  # than stalling the suite.
  gtest_discover_tests(test_${exe} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${folvane_test_timeout}
                       DISCOVERY_TIMEOUT 60)
endfunction()
