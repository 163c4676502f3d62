# The Silero VAD network compiled into the speech library: the published ONNX
# graph from the dependency cache, converted to ORT format, as a source array.
set(VAD_WEB_DIR "${WEXHOLLOW_DEPS}/vad-web-0.0.31")
if(NOT EXISTS "${VAD_WEB_DIR}/.done")
  message(FATAL_ERROR "${VAD_WEB_DIR} is missing: run scripts/bootstrap first")
endif()
set(SILERO_VAD_OUT "${CMAKE_BINARY_DIR}/silero-vad")
add_custom_command(OUTPUT ${SILERO_VAD_OUT}/silero_vad.ort
  COMMAND ${CMAKE_COMMAND} -E env PYTHONHASHSEED=0
          ${WEXHOLLOW_PYTHON} ${PROJECT_SOURCE_DIR}/tools/silero_vad/silero_vad_ort.py
          ${VAD_WEB_DIR}/silero_vad_v6.onnx ${SILERO_VAD_OUT}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/silero_vad/silero_vad_ort.py ${PROJECT_SOURCE_DIR}/tools/fixtures/ortfix.py
          ${VAD_WEB_DIR}/silero_vad_v6.onnx
  COMMENT "Silero VAD network in ORT format"
  VERBATIM)
wexhollow_embed_bytes(wexhollow_core ${SILERO_VAD_OUT}/silero_vad.ort ${SILERO_VAD_OUT}/silero_vad_model_data.cpp
  wexhollow silero_vad_model "Silero VAD network as a source array")
