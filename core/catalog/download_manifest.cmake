# The built-in download manifest: the rows of download_manifest.tsv as a
# sorted constant array in the speech library.
set(DOWNLOAD_MANIFEST_OUT "${CMAKE_BINARY_DIR}/catalog/download_manifest_rows.cpp")
add_custom_command(OUTPUT ${DOWNLOAD_MANIFEST_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/catalog
  COMMAND ${WEXHOLLOW_PYTHON} ${PROJECT_SOURCE_DIR}/tools/download_manifest.py
          ${CMAKE_CURRENT_LIST_DIR}/download_manifest.tsv ${DOWNLOAD_MANIFEST_OUT}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/download_manifest.py ${CMAKE_CURRENT_LIST_DIR}/download_manifest.tsv
  COMMENT "Built-in download manifest as a sorted array"
  VERBATIM)
target_sources(wexhollow_core PRIVATE ${DOWNLOAD_MANIFEST_OUT})
