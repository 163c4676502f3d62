# The built-in reference clips of the ZipVoice voices (espeak-ng stand-ins, see
# tools/voice_prompts.py) compiled into the speech library.
set(VOICE_PROMPTS_OUT "${CMAKE_BINARY_DIR}/voice-prompts")
add_custom_command(OUTPUT ${VOICE_PROMPTS_OUT}/voice_prompts.bin
  COMMAND ${WEXHOLLOW_PYTHON} ${PROJECT_SOURCE_DIR}/tools/voice_prompts.py ${VOICE_PROMPTS_OUT}/voice_prompts.bin
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/voice_prompts.py
  COMMENT "Built-in voice prompts (espeak-ng stand-ins)"
  VERBATIM)
wexhollow_embed_bytes(wexhollow_core ${VOICE_PROMPTS_OUT}/voice_prompts.bin ${VOICE_PROMPTS_OUT}/voice_prompts_data.cpp
  wexhollow_tts voice_prompts "Built-in voice prompts as a source array")
