# The test files that the sanitizer builds compile and run: the units that
# parse outside input (under AddressSanitizer and UndefinedBehaviorSanitizer)
# and the threaded units (under ThreadSanitizer). A sanitizer build compiles
# only what these programs need, which keeps CI's cold run inside its time as
# the suite grows: add a test here when it covers a parser of outside input or
# a unit that runs threads, not every new test.
#
# Each pair: a test program, then a regular expression over the paths of its
# test files (".*" for all of them).
#
# The engine and the speech library are one library each, and compiling
# either whole again under a sanitizer does not fit CI's time beside the other
# builds. Their suites are programs of their own over the sources their tests
# need (tests/app/engine/CMakeLists.txt: the world reader, whose lock
# guards one connection between threads, the ear, the Ollama client, whose
# transfer runs on a thread of its own, and the playground's head deadline;
# tests/core/speech_sanitized_tests.cmake: the transcriber, the Kavrel engine,
# whose frame loop has a worker step, the chunk sources, which decode ahead on threads,
# the Piper voice configuration, the ZipVoice file
# readers and operator domain, and the C exports whose sources stay small).
# Their parsers of outside input are
# fuzzed under AddressSanitizer and UndefinedBehaviorSanitizer (fuzz/).
set(WEXHOLLOW_ASAN_SUITES
  platform_tests ".*"
  gui_tests ".*"
  engine_world_tests "/world/world_db_test"
  ear_sanitized_tests ".*"
  transcriber_sanitized_tests ".*"
  kavrel_sanitized_tests ".*"
  piper_sanitized_tests "/piper_config_test"
  zipvoice_sanitized_tests "/zipvoice_files_test|/zipvoice_ops_test"
  c_api_sanitized_tests "/api_frame_test|/catalog_exports_test|/transcriber_exports_test|/embedding_exports_test|/transcriber_threads_test")
set(WEXHOLLOW_TSAN_SUITES
  platform_tests ".*"
  gui_tests "/supervisor_hooks_test|/fetch_files_test|/download_once_test|/https_fetch_test|/fetch_probe_test|/supervisor_test|/controller_test|/updates_test|/repair_test|/maintenance_calls_test|/logs_report_test"
  engine_world_tests "/world/world_db_test"
  ear_sanitized_tests ".*"
  kavrel_sanitized_tests "/kavrel_generation_test|/kavrel_tts_test|/kavrel_chunk_source_test"
  chunk_source_sanitized_tests "/chunk_source_test"
  ollama_sanitized_tests ".*"
  zipvoice_sanitized_tests "/zipvoice_ops_test"
  c_api_sanitized_tests "/transcriber_threads_test")
# Where a suite takes only some tests of its files: pairs of a program and a
# gtest filter over its test names.
set(WEXHOLLOW_ASAN_TEST_FILTERS
  zipvoice_sanitized_tests "ZipVoiceTables.*:ZipVoiceOps.EightThreadsCreatingSessionsAtOnceShareOneDomain")
set(WEXHOLLOW_TSAN_TEST_FILTERS
  zipvoice_sanitized_tests "ZipVoiceOps.EightThreadsCreatingSessionsAtOnceShareOneDomain")
# The handle tables are tested apart (tests/core/CMakeLists.txt); the ear's
# units, on a scripted library and microphone, in a program of their own
# (tests/app/engine/CMakeLists.txt).

# out_var: what the current sanitizer build's list of (program, value) pairs
# gives the program, the default when it names none.
function(wexhollow_suite_value asan_pairs tsan_pairs program default out_var)
  if(WEXHOLLOW_ASAN)
    set(pairs ${${asan_pairs}})
  else()
    set(pairs ${${tsan_pairs}})
  endif()
  set(value "${default}")
  list(FIND pairs ${program} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET pairs ${at} value)
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# out_var: those of the sources that the current sanitizer build's suite
# names for the program, empty when it names none.
function(wexhollow_suite_files program out_var)
  wexhollow_suite_value(WEXHOLLOW_ASAN_SUITES WEXHOLLOW_TSAN_SUITES ${program} "" pattern)
  set(picked "")
  if(NOT pattern STREQUAL "")
    set(picked ${${out_var}})
    list(FILTER picked INCLUDE REGEX "${pattern}")
  endif()
  set(${out_var} ${picked} PARENT_SCOPE)
endfunction()

# out_var: the gtest filter that the current sanitizer build's suite gives the
# program, "*" when it gives none.
function(wexhollow_suite_filter program out_var)
  wexhollow_suite_value(WEXHOLLOW_ASAN_TEST_FILTERS WEXHOLLOW_TSAN_TEST_FILTERS ${program} "*" filter)
  set(${out_var} "${filter}" PARENT_SCOPE)
endfunction()
