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
# The speech library is one library, built once more under each sanitizer for
# its suites (the transcriber, the Kavrel engine and the streaming that runs
# it, the C exports and their option parsers, the readers of model files).
# The engine is one library too large to build twice beside the others: its
# suites are programs of their own over the engine sources their tests need
# (tests/app/engine/CMakeLists.txt), today the world reader's. The engine's
# other parsers of outside input are fuzzed under AddressSanitizer and
# UndefinedBehaviorSanitizer instead (fuzz/).
set(WEXHOLLOW_ASAN_SUITES
  platform_tests ".*"
  gui_tests ".*"
  core_tests "/transcriber/|/spelling-model/|/speaker-diarizer/|/diarization/(config_json|streaming_session)_test|/kavrel-tts/|/wexhollow-tts/src/wexhollow-tts/(streaming|chunk_source)_test|/wexhollow-c-api/(api_frame|tts_exports|g2p_exports|transcriber_exports|embedding_exports)_test|/bin-tokenizer/|/catalog/|/ort-utils/split_weights_test"
  engine_world_tests "/world/world_db_test")
set(WEXHOLLOW_TSAN_SUITES
  platform_tests ".*"
  gui_tests "/supervisor_hooks_test|/fetch_files_test|/download_once_test|/https_fetch_test|/fetch_probe_test|/supervisor_test|/controller_test"
  core_tests "/transcriber/transcriber_test|/speaker-diarizer/|/diarization/streaming_session_test|/kavrel-tts/kavrel_(generation|tts)_test|/wexhollow-tts/src/wexhollow-tts/streaming_test|/wexhollow-c-api/(api_frame|tts_exports|transcriber_exports)_test"
  engine_world_tests "/world/world_db_test")
# The handle tables are tested apart (tests/core/CMakeLists.txt).

# out_var: those of the sources that the current sanitizer build's suite
# names for the program, empty when it names none.
function(wexhollow_suite_files program out_var)
  if(WEXHOLLOW_ASAN)
    set(suites ${WEXHOLLOW_ASAN_SUITES})
  else()
    set(suites ${WEXHOLLOW_TSAN_SUITES})
  endif()
  set(picked "")
  list(FIND suites ${program} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET suites ${at} pattern)
    set(picked ${${out_var}})
    list(FILTER picked INCLUDE REGEX "${pattern}")
  endif()
  set(${out_var} ${picked} PARENT_SCOPE)
endfunction()
