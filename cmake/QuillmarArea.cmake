# quillmar_area(<name> [DEPS libs...] [TEST_DEPS libs...])
#
# One area of the tree: every .cc beside the CMakeLists.txt becomes the static library <name>;
# every .cc under tests/ becomes the test binary <name>_test, registered with CTest as <name>.
# Test suites whose name ends in "Concurrency" are registered again as <name>_concurrency with
# the label "concurrency", which the ThreadSanitizer build runs.
function(quillmar_area name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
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
      add_test(NAME ${name}_concurrency COMMAND ${name}_test --gtest_filter=*Concurrency*.*)
      set_tests_properties(${name}_concurrency PROPERTIES LABELS concurrency)
      set_tests_properties(${name} ${name}_concurrency PROPERTIES
        ENVIRONMENT "QUILLMAR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUILLMAR_BINARY_DIR=${CMAKE_BINARY_DIR}")
    endif()
  endif()
endfunction()
