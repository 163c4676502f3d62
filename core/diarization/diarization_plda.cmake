# The diarization's built-in PLDA tables (stand-ins, see tools/diarization_plda.py)
# compiled into the speech library; the script's own set-up result sits beside
# them for the tests.
set(DIARIZATION_PLDA_OUT "${CMAKE_BINARY_DIR}/diarization")
add_custom_command(OUTPUT ${DIARIZATION_PLDA_OUT}/builtin_plda.bin ${DIARIZATION_PLDA_OUT}/builtin_plda_expected.bin
  COMMAND ${WEXHOLLOW_PYTHON} ${PROJECT_SOURCE_DIR}/tools/diarization_plda.py ${DIARIZATION_PLDA_OUT}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/diarization_plda.py ${PROJECT_SOURCE_DIR}/tools/fixtures/plda_numpy.py
  COMMENT "Diarization PLDA tables (stand-ins)"
  VERBATIM)
wexhollow_embed_bytes(wexhollow_core ${DIARIZATION_PLDA_OUT}/builtin_plda.bin
  ${DIARIZATION_PLDA_OUT}/diarization_plda_data.cpp wexhollow diarization_plda
  "Diarization PLDA tables as a source array")
set(WEXHOLLOW_DIARIZATION_PLDA_EXPECTED ${DIARIZATION_PLDA_OUT}/builtin_plda_expected.bin CACHE INTERNAL "")
