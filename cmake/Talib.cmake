# TA-Lib, compiled from the C sources that scripts/setup unpacks into third_party/talib/, as the
# static library `talib` with its own flags. The sources are used as they are.
set(TALIB_ROOT ${CMAKE_SOURCE_DIR}/third_party/talib/src/lib)
if(NOT EXISTS ${TALIB_ROOT}/src/ta_func/ta_RSI.c)
  message(FATAL_ERROR "TA-Lib sources are missing in third_party/talib/: run scripts/setup")
endif()

file(GLOB talib_sources CONFIGURE_DEPENDS
  ${TALIB_ROOT}/src/ta_common/*.c
  ${TALIB_ROOT}/src/ta_func/*.c
  ${TALIB_ROOT}/src/ta_abstract/*.c
  ${TALIB_ROOT}/src/ta_abstract/frames/*.c
  ${TALIB_ROOT}/src/ta_abstract/tables/*.c)
# Spreadsheet bindings, not part of the library.
list(FILTER talib_sources EXCLUDE REGEX "/excel_glue\\.c$")

add_library(talib STATIC ${talib_sources})
set_target_properties(talib PROPERTIES LINKER_LANGUAGE C POSITION_INDEPENDENT_CODE ON)
target_include_directories(talib SYSTEM PUBLIC ${TALIB_ROOT}/include)
target_include_directories(talib PRIVATE
  ${TALIB_ROOT}/src/ta_common ${TALIB_ROOT}/src/ta_func
  ${TALIB_ROOT}/src/ta_abstract ${TALIB_ROOT}/src/ta_abstract/frames)
# Its warnings are not ours. AddressSanitizer stays, so a read past our vectors is still caught;
# UBSan's findings inside the library are not ours to patch.
target_compile_options(talib PRIVATE -O2 -fPIC -w)
if(QUILLMAR_SANITIZE STREQUAL "address")
  target_compile_options(talib PRIVATE -fno-sanitize=undefined)
endif()
target_link_libraries(talib PUBLIC m)
