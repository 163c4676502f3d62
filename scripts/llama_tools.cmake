# Read by scripts/bootstrap when it builds llama.cpp's test peers: their own
# code (server, common, multimodal helpers, vendored libraries) at -O1, which
# compiles a quarter faster than -O3 and is plenty for a test peer. The
# model code under src/ and ggml/ keeps its flags, so the library that the
# engine links is the same and the folder's objects are not rebuilt.
include_guard(GLOBAL)

function(wexhollow_peer_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    wexhollow_peer_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(wexhollow_peer_flags)
  wexhollow_peer_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${dir})
    if(NOT type STREQUAL "UTILITY" AND NOT type STREQUAL "INTERFACE_LIBRARY"
       AND NOT where MATCHES "^(src|ggml)(/|$)")
      target_compile_options(${target} PRIVATE -O1)
    endif()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL wexhollow_peer_flags)
