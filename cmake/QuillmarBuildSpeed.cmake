# Keeps the sanitizer builds, which compile every test and benchmark, quick to compile.
#
# Debug information: line tables and function names are all the sanitizers' stack traces need
# (file:line for every frame, inlined ones included); full information for the variables costs
# about a fifth of the compile time. -DQUILLMAR_SANITIZE_DEBUG_INFO=-g brings it back for a
# debugger session. Builds without a sanitizer keep what their build type gives.
set(QUILLMAR_SANITIZE_DEBUG_INFO "-g1" CACHE STRING
  "Debug information of the sanitizer builds (-g1: line tables, enough for stack traces)")
if(NOT QUILLMAR_SANITIZE STREQUAL "none")
  # Comes after the build type's -g, and the last level given wins.
  add_compile_options(${QUILLMAR_SANITIZE_DEBUG_INFO})
endif()

# Optimisation of the test programs' own sources in the sanitizer builds. Their test bodies are
# many large functions whose -O2 pass costs a third of their compile time, while the code they
# test (the libraries and programs) keeps its build type's level; AddressSanitizer's advice is
# -O1 or above.
set(QUILLMAR_SANITIZE_TEST_OPTIMIZE "-O1" CACHE STRING
  "Optimisation level of the test programs' sources in the sanitizer builds")

# quillmar_share_test_headers()
#
# Call once every target exists. Every test program (a program that links GTest::gtest) reads the
# test framework from one precompiled header instead of parsing it for each of its sources. The
# header is built once, by test_pch below, as a program's sources are built (-fPIE), which is
# what lets every test program use it. Two kinds of program parse it themselves:
# - one whose own or inherited sanitizer options differ from the build's (e.g. V8's users turn
#   the dynamic-type check off): the compiler puts some checks in as it parses, so a shared
#   header would carry the build's checks into that program;
# - every one, when a compiler cache is in use: ccache compiles anything that uses a
#   precompiled header without caching it, unless told to be sloppy about it.
function(quillmar_share_test_headers)
  if(NOT QUILLMAR_BUILD_TESTS)
    return()
  endif()
  set(pch_source ${CMAKE_BINARY_DIR}/test_pch/test_pch.cc)
  file(CONFIGURE OUTPUT ${pch_source} CONTENT "// Builds the test programs' precompiled header.\n")
  add_library(test_pch OBJECT ${pch_source})
  set_target_properties(test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(test_pch PRIVATE -fPIE -Wall -Wextra)
  target_link_libraries(test_pch PRIVATE GTest::gtest)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    target_precompile_headers(test_pch PRIVATE
      <gtest/gtest.h> <chrono> <filesystem> <fstream> <thread>)
  endif()
  quillmar_sanitizer_options(test_pch build_options)

  set(test_programs test_pch)
  quillmar_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND "GTest::gtest" IN_LIST libraries)
      quillmar_sanitizer_options(${target} options)
      if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND options STREQUAL build_options)
        target_precompile_headers(${target} REUSE_FROM test_pch)
      endif()
      list(APPEND test_programs ${target})
    endif()
  endforeach()
  if(NOT QUILLMAR_SANITIZE STREQUAL "none")
    foreach(target ${test_programs})
      target_compile_options(${target} PRIVATE ${QUILLMAR_SANITIZE_TEST_OPTIMIZE})
    endforeach()
  endif()
endfunction()

# Every target defined in <dir> and below it, into <out>.
function(quillmar_collect_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    quillmar_collect_targets(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The sanitizer options <target> compiles with, its own and those the libraries it links hand
# down to it, into <out>.
function(quillmar_sanitizer_options target out)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen ${target})
  while(queue)
    list(POP_FRONT queue library)
    # $<LINK_ONLY:x> and the like name x.
    string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" library "${library}")
    if(NOT TARGET "${library}" OR library IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${library})
    get_target_property(inherited ${library} INTERFACE_COMPILE_OPTIONS)
    get_target_property(deps ${library} INTERFACE_LINK_LIBRARIES)
    if(inherited)
      list(APPEND options ${inherited})
    endif()
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  list(FILTER options INCLUDE REGEX "sanitize")
  set(${out} "${options}" PARENT_SCOPE)
endfunction()
