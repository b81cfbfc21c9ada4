# V8 as shipped in Debian's libnode, unpacked under third_party/libnode by scripts/setup.
# The library is copied into <build>/lib, where the build tree's programs find it as the installed
# ones find it in <prefix>/lib.
if(TARGET libnode)
  return()
endif()

set(LIBNODE_ROOT ${CMAKE_SOURCE_DIR}/third_party/libnode/usr)
set(LIBNODE_SO ${LIBNODE_ROOT}/lib/x86_64-linux-gnu/libnode.so.108)
set(LIBNODE_INCLUDE ${LIBNODE_ROOT}/include/node)
if(NOT EXISTS ${LIBNODE_SO} OR NOT EXISTS ${LIBNODE_INCLUDE}/v8.h)
  message(FATAL_ERROR "libnode is missing under third_party/libnode: run scripts/setup")
endif()

configure_file(${LIBNODE_SO} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libnode.so.108 COPYONLY)

add_library(libnode SHARED IMPORTED GLOBAL)
set_target_properties(libnode PROPERTIES
  IMPORTED_LOCATION ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libnode.so.108
  IMPORTED_SONAME libnode.so.108
  INTERFACE_INCLUDE_DIRECTORIES ${LIBNODE_INCLUDE})
# libnode is built without RTTI, so the sanitizer's dynamic-type check cannot follow its objects.
if(QUILLMAR_SANITIZE STREQUAL "address")
  set_target_properties(libnode PROPERTIES INTERFACE_COMPILE_OPTIONS -fno-sanitize=vptr)
endif()

install(FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libnode.so.108 DESTINATION lib)
