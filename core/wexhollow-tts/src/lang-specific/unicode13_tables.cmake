# The Spanish converter's Unicode 13.0 tables, generated from the dependency
# cache's Unicode data into a source compiled into the speech library.
set(UNICODE13_DIR "${WEXHOLLOW_DEPS}/unicode-13.0.0-2.0.7")
set(UNICODE_DATA_DIR "${WEXHOLLOW_DEPS}/unicode-data-15.0.0-1")
foreach(dir IN ITEMS ${UNICODE13_DIR} ${UNICODE_DATA_DIR})
  if(NOT EXISTS "${dir}/.done")
    message(FATAL_ERROR "${dir} is missing: run scripts/bootstrap first")
  endif()
endforeach()
find_program(WEXHOLLOW_NODE node REQUIRED)
set(UNICODE13_OUT "${CMAKE_BINARY_DIR}/unicode13/unicode13_tables.cpp")
set(WEXHOLLOW_UNICODE13_TABLES ${UNICODE13_OUT} CACHE INTERNAL "the generated Unicode 13.0 tables")
add_custom_command(OUTPUT ${UNICODE13_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/unicode13
  COMMAND ${WEXHOLLOW_NODE} ${PROJECT_SOURCE_DIR}/tools/unicode13_tables.mjs ${UNICODE13_DIR}/package
          ${UNICODE_DATA_DIR}/UnicodeData.txt ${UNICODE13_OUT}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/unicode13_tables.mjs ${UNICODE_DATA_DIR}/UnicodeData.txt
  COMMENT "Unicode 13.0 tables of the Spanish converter"
  VERBATIM)
target_sources(wexhollow_core PRIVATE ${UNICODE13_OUT})
add_custom_target(unicode13_tables DEPENDS ${UNICODE13_OUT})
