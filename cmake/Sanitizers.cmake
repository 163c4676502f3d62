# The sanitizer builds: each its own build folder (scripts/test makes them).
# Set before the dependencies we compile ourselves (cpp-httplib), so that their
# code is instrumented too; prebuilt ones (llama.cpp, ONNX Runtime) are not.
if(WEXHOLLOW_ASAN AND WEXHOLLOW_TSAN)
  message(FATAL_ERROR "WEXHOLLOW_ASAN and WEXHOLLOW_TSAN need build folders of their own")
endif()
if(WEXHOLLOW_ASAN)
  # g++ 12 under AddressSanitizer reports the standard library's own regex
  # automaton as maybe uninitialized (a false report; the plain build keeps
  # the warning for our code).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                      $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  add_link_options(-fsanitize=address,undefined)
endif()
if(WEXHOLLOW_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(WEXHOLLOW_FUZZ)
  # Without recovery a UndefinedBehaviorSanitizer report ends the run too.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(WEXHOLLOW_ASAN OR WEXHOLLOW_TSAN)
  # At -O1: the instrumented code compiles a third faster than at -O2, and
  # the suites are short.
  add_compile_options(-O1)
  set(WEXHOLLOW_SANITIZER_BUILD TRUE)
  # Everything the suite of this build needs, and nothing more (see
  # tests/sanitizer_suites.cmake).
  add_custom_target(sanitized_tests)
else()
  set(WEXHOLLOW_SANITIZER_BUILD FALSE)
endif()
