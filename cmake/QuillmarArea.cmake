# quillmar_area(<name> [DEPS libs...] [TEST_DEPS libs...] [CONCURRENCY_SUITES suites...])
#
# One area of the tree: every .cc beside the CMakeLists.txt becomes the static library <name>;
# every .cc under tests/ becomes the test binary <name>_test, registered with CTest as <name>.
# Test suites whose name ends in "Concurrency", and the suites named in CONCURRENCY_SUITES
# (whose threads meet under other names), are registered again as <name>_concurrency with the
# label "concurrency", which the ThreadSanitizer build runs; an area without any has none.
function(quillmar_area name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;CONCURRENCY_SUITES" ${ARGN})
  file(GLOB lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # Headers only, so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(QUILLMAR_BUILD_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
    if(test_sources)
      add_executable(${name}_test ${test_sources})
      set_target_properties(${name}_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      target_compile_options(${name}_test PRIVATE -Wall -Wextra)
      target_compile_definitions(${name}_test PRIVATE
        QUILLMAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUILLMAR_BINARY_DIR="${CMAKE_BINARY_DIR}")
      target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
      add_test(NAME ${name} COMMAND ${name}_test)
      set(tests ${name})
      set(suites ${ARG_CONCURRENCY_SUITES})
      foreach(source ${test_sources})
        file(STRINGS ${source} found REGEX "TEST(_F|_P)?\\([A-Za-z0-9_]*Concurrency,")
        list(APPEND suites ${found})
      endforeach()
      if(suites)
        set(filter *Concurrency*.*)
        foreach(suite ${ARG_CONCURRENCY_SUITES})
          string(APPEND filter ":${suite}.*")
        endforeach()
        add_test(NAME ${name}_concurrency COMMAND ${name}_test --gtest_filter=${filter})
        quillmar_concurrency_test(${name}_concurrency)
        list(APPEND tests ${name}_concurrency)
      endif()
      set_tests_properties(${tests} PROPERTIES
        ENVIRONMENT "QUILLMAR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUILLMAR_BINARY_DIR=${CMAKE_BINARY_DIR}")
    endif()
  endif()
endfunction()
