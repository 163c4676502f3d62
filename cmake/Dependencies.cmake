# Every dependency, from the places scripts/bootstrap puts them.
if(NOT WEXHOLLOW_DEPS)
  if(DEFINED ENV{WEXHOLLOW_DEPS})
    set(WEXHOLLOW_DEPS "$ENV{WEXHOLLOW_DEPS}")
  else()
    set(WEXHOLLOW_DEPS "$ENV{HOME}/.cache/wexhollow-deps")
  endif()
endif()
set(WEXHOLLOW_DEPS "${WEXHOLLOW_DEPS}" CACHE PATH "dependency cache made by scripts/bootstrap")

set(WEXHOLLOW_LLAMA_TAG v0.4.0)
set(WEXHOLLOW_ORT_VERSION 1.30.0)
set(LLAMA_DIR "${WEXHOLLOW_DEPS}/llama.cpp-${WEXHOLLOW_LLAMA_TAG}")
set(ORT_DIR "${WEXHOLLOW_DEPS}/onnxruntime-${WEXHOLLOW_ORT_VERSION}")
foreach(dir IN ITEMS "${LLAMA_DIR}" "${ORT_DIR}")
  if(NOT EXISTS "${dir}/.done")
    message(FATAL_ERROR "${dir} is missing: run scripts/bootstrap first")
  endif()
endforeach()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# llama.cpp and ggml, static, CPU only.
find_package(llama CONFIG REQUIRED PATHS "${LLAMA_DIR}/install" NO_DEFAULT_PATH)
find_package(ggml CONFIG REQUIRED PATHS "${LLAMA_DIR}/install" NO_DEFAULT_PATH)

# ONNX Runtime: headers only at build time; the library is loaded at run time.
add_library(ort_headers INTERFACE)
target_include_directories(ort_headers SYSTEM INTERFACE "${ORT_DIR}/include")
target_compile_definitions(ort_headers INTERFACE
  WEXHOLLOW_ORT_CACHE_LIB="${ORT_DIR}/lib/libonnxruntime.so.1")

# mbedTLS (Debian 2.28) for TLS and SHA-256.
find_library(MBEDTLS_LIB mbedtls REQUIRED)
find_library(MBEDX509_LIB mbedx509 REQUIRED)
find_library(MBEDCRYPTO_LIB mbedcrypto REQUIRED)
add_library(mbedtls_all INTERFACE)
target_link_libraries(mbedtls_all INTERFACE ${MBEDTLS_LIB} ${MBEDX509_LIB} ${MBEDCRYPTO_LIB})

# cpp-httplib from the llama.cpp tree, built once with mbedTLS.
add_library(httplib STATIC "${LLAMA_DIR}/src/vendor/cpp-httplib/httplib.cpp")
target_include_directories(httplib SYSTEM PUBLIC "${LLAMA_DIR}/src/vendor/cpp-httplib")
target_compile_definitions(httplib PUBLIC CPPHTTPLIB_MBEDTLS_SUPPORT)
# Downloads read in 128 KiB pieces: with the default 16 KiB a loopback mirror
# is slower than curl.
target_compile_definitions(httplib PUBLIC "CPPHTTPLIB_RECV_BUFSIZ=size_t(131072u)")
# No client sends "Expect: 100-continue": a server that never answers it
# (HTTP/1.1 allows that) would hold every larger request for the library's
# one-second wait.
target_compile_definitions(httplib PUBLIC CPPHTTPLIB_EXPECT_100_THRESHOLD=0)
# A bug report's summary header carries a description of up to 4000
# characters in Base64 (about 10.7 KB); the default limit of 8 KiB per header
# line would refuse it on the server side.
target_compile_definitions(httplib PUBLIC CPPHTTPLIB_HEADER_MAX_LENGTH=32768)
target_link_libraries(httplib PUBLIC mbedtls_all Threads::Threads)

find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
if(WEXHOLLOW_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# The fixture scripts' Python (never whichever python3 is first on PATH).
if(NOT WEXHOLLOW_PYTHON)
  message(FATAL_ERROR "WEXHOLLOW_PYTHON is not set: build through scripts/build")
endif()
set(WEXHOLLOW_FIXTURES_DIR "${CMAKE_BINARY_DIR}/fixtures")
# The grapheme-to-phoneme assets made at build time (the English dictionary and model).
set(WEXHOLLOW_G2P_ROOT "${CMAKE_BINARY_DIR}/g2p")
