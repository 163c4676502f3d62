# Settings shared by every target of our own.
include(${PROJECT_SOURCE_DIR}/tests/sanitizer_suites.cmake)

# The host of the model and update downloads, until the project has its own.
set(WEXHOLLOW_DOWNLOAD_HOST "downloads.example.org" CACHE STRING "host of the model and update downloads")

# __FILE__ relative to the source tree: a unity batch includes its sources by
# their absolute paths, and gtest's macros and our log lines name the file, so
# a clone's path would reach nearly every object and a second clone would miss
# the compiler cache (CCACHE_BASEDIR rewrites the command line, not the text).
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

function(wexhollow_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_definitions(${target} PRIVATE
    WEXHOLLOW_VERSION="${PROJECT_VERSION}"
    WEXHOLLOW_DOWNLOAD_HOST="${WEXHOLLOW_DOWNLOAD_HOST}")
endfunction()

# A file's bytes compiled into the target as the array namespace::name
# (tools/embed_bytes.py writes the source). The source is compiled alone, not
# in a unity batch: the ONNX Runtime conversion of the Silero network does not
# give the same bytes twice, so a fresh build folder misses the compiler cache
# for that one small object rather than for a batch of the library's sources.
# Other targets that compile the source (the sanitizer builds) find it in the
# global property WEXHOLLOW_EMBEDDED_SOURCES, to keep it apart as well.
function(wexhollow_embed_bytes target input output namespace name comment)
  get_filename_component(out_dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${WEXHOLLOW_PYTHON} ${PROJECT_SOURCE_DIR}/tools/embed_bytes.py ${input} ${output} ${namespace} ${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/embed_bytes.py ${input}
    COMMENT "${comment}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  set_source_files_properties(${output} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set_property(GLOBAL APPEND PROPERTY WEXHOLLOW_EMBEDDED_SOURCES ${output})
endfunction()

# Sources compiled in batches of WEXHOLLOW_UNITY_BATCH, one compile per
# batch: each file parses the standard library, nlohmann/json, gtest and its
# unit's headers again, which is most of its compile time. So names at file
# scope (anonymous namespaces, statics) must be unique within a target. A file
# that needs source properties of its own (COMPILE_DEFINITIONS and the like) is
# left out by CMake and compiled alone, as are the files named after APART and
# the language rules (not their tests): each language's file has helpers of
# the same names as the others', and they are small.
set(WEXHOLLOW_UNITY_BATCH 8 CACHE STRING "source files per unity batch (0: each file alone)")
function(wexhollow_unity target)
  cmake_parse_arguments(ARG "" "" "APART" ${ARGN})
  if(WEXHOLLOW_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${WEXHOLLOW_UNITY_BATCH})
    # A batch includes its sources, so g++ takes a class of one source with a
    # member of that source's anonymous namespace for a header's.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "/lang-specific/")
    list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
    list(APPEND sources ${ARG_APART})
    if(sources)
      set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()

# The build's folders for the test programs and benchmarks
# (tests/support/build_folders.h), from one source written here and compiled
# once: as compile definitions on every object, a clone's paths would make each
# object differ between two clones, and a fresh clone would compile them all
# again. A program reads them by linking build_folders.
function(wexhollow_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
wexhollow_c_string(folder_source "${PROJECT_SOURCE_DIR}")
wexhollow_c_string(folder_binary "${CMAKE_BINARY_DIR}")
wexhollow_c_string(folder_bin "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
wexhollow_c_string(folder_fixtures "${WEXHOLLOW_FIXTURES_DIR}")
wexhollow_c_string(folder_g2p "${WEXHOLLOW_G2P_ROOT}")
wexhollow_c_string(folder_deps "${WEXHOLLOW_DEPS}")
wexhollow_c_string(folder_speech_library
  "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${CMAKE_SHARED_LIBRARY_PREFIX}wexhollow${CMAKE_SHARED_LIBRARY_SUFFIX}")
configure_file(${PROJECT_SOURCE_DIR}/tests/support/build_folders.c.in ${CMAKE_BINARY_DIR}/build_folders.c @ONLY)
add_library(build_folders STATIC EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/build_folders.c)
target_compile_options(build_folders PRIVATE -Wall -Wextra)
target_include_directories(build_folders PUBLIC ${PROJECT_SOURCE_DIR}/tests)

# A static library of one folder of the layout, from every source file in it.
# wexhollow_library(name DIR dir [DEPS ...])
function(wexhollow_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${sources})
  wexhollow_defaults(${name})
  wexhollow_unity(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test program per test folder; every *_test.cpp under it belongs to it.
# In a sanitizer build the program holds only the files its suite names, and
# a program of no suite is defined but never built or run.
# wexhollow_test_dir(name [LIBS ...] [DEPENDS ...] [EXCLUDE regex...])
include(GoogleTest)
function(wexhollow_test_dir name)
  cmake_parse_arguments(ARG "" "" "LIBS;DEPENDS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  set(in_suite TRUE)
  if(WEXHOLLOW_SANITIZER_BUILD)
    wexhollow_suite_files(${name} sources)
    if(NOT sources)
      set(in_suite FALSE)
      file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    endif()
  endif()
  if(in_suite)
    add_executable(${name} ${sources} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${sources} ${ARG_SOURCES})
  endif()
  wexhollow_defaults(${name})
  # Test code does little work of its own; optimising it less compiles it
  # about a third faster (the libraries under test keep their level).
  target_compile_options(${name} PRIVATE -O1)
  # Sources of the units under test that a program compiles itself stay apart.
  wexhollow_unity(${name} APART ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} build_folders GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(NOT in_suite)
    return()
  endif()
  if(WEXHOLLOW_SANITIZER_BUILD)
    add_dependencies(sanitized_tests ${name})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endfunction()
