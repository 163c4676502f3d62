/* The speech library's C interface: transcribers and their streams,
 * synthesizers, grapheme-to-phonemizers, embedding models, the catalogue and
 * the dependency lists, behind integer handles and integer result codes.
 *
 * Handles are 0 or more; a negative result is one of the codes below.
 * Buffers handed out are from malloc and freed with wexhollow_free_buffer
 * (embedding vectors with wexhollow_free_embedding). Transcripts and streamed
 * chunks stay owned by the library and are only lent until the next call.
 * Buffers passed to an in-memory loader or creator are kept by pointer and
 * must outlive the object built from them. */
#ifndef WEXHOLLOW_C_API_H
#define WEXHOLLOW_C_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define WEXHOLLOW_EXPORT __attribute__((visibility("default")))
#else
#define WEXHOLLOW_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What wexhollow_get_version returns; pass it as `wexhollow_version`. */
#define WEXHOLLOW_INTERFACE_VERSION 30000

#define WEXHOLLOW_ERROR_NONE 0
#define WEXHOLLOW_ERROR_UNKNOWN (-1)
#define WEXHOLLOW_ERROR_INVALID_HANDLE (-2)
#define WEXHOLLOW_ERROR_INVALID_ARGUMENT (-3)
#define WEXHOLLOW_ERROR_STREAMING_IN_PROGRESS (-4)
#define WEXHOLLOW_TTS_NO_SENTENCE_YET 1
#define WEXHOLLOW_TTS_END_OF_STREAM 2
#define WEXHOLLOW_TTS_CANCELLED 3

/* One option pair; names are compared lower-cased, values are text. */
typedef struct option_t {
    const char* name;
    const char* value;
} option_t;

/* One timed word (24 bytes). */
typedef struct transcript_word_t {
    const char* text;
    float start;
    float end;
    float confidence;
} transcript_word_t;

/* One speaker's share of a line (40 bytes); text_start and text_end are byte
 * offsets into the line's text. */
typedef struct speaker_span_t {
    float start_time;
    float duration;
    uint64_t speaker_id;
    uint32_t speaker_index;
    uint64_t text_start;
    uint64_t text_end;
} speaker_span_t;

/* One line of a transcript (88 bytes); times in seconds since the stream was
 * last started, audio at 16 kHz. */
typedef struct transcript_line_t {
    const char* text;
    const float* audio_data;
    uint64_t audio_data_count;
    float start_time;
    float duration;
    uint64_t id;
    uint8_t is_complete;
    uint8_t is_updated;
    uint8_t is_new;
    uint8_t has_text_changed;
    uint8_t has_speakers_changed;
    const speaker_span_t* speaker_spans;
    uint64_t speaker_span_count;
    uint32_t last_transcription_latency_ms;
    const transcript_word_t* words;
    uint64_t word_count;
} transcript_line_t;

/* A stream's transcript, owned by the stream (16 bytes). */
typedef struct transcript_t {
    const transcript_line_t* lines;
    uint64_t line_count;
} transcript_t;

/* One streamed chunk of speech, owned by the synthesizer's chunk slot until
 * the next wexhollow_tts_next_chunk on the same handle. */
typedef struct tts_chunk_t {
    const float* samples;
    uint64_t sample_count;
    int32_t sample_rate;
    const char* text;
    uint64_t utterance_index;
    bool is_final;
} tts_chunk_t;

/* A voice-cloning reference clip at 16 kHz; samples and transcript belong to
 * the receiver (wexhollow_free_buffer). */
typedef struct speech_clip_t {
    float* samples;
    uint64_t sample_count;
    float start_seconds;
    float speech_seconds;
    int32_t found;
    char* transcript;
} speech_clip_t;

/* Frame */
WEXHOLLOW_EXPORT int32_t wexhollow_get_version(void);
WEXHOLLOW_EXPORT const char* wexhollow_error_to_string(int32_t code);
WEXHOLLOW_EXPORT void wexhollow_free_buffer(void* buffer);
WEXHOLLOW_EXPORT void wexhollow_free_embedding(void* embedding);

/* Speech to text */
WEXHOLLOW_EXPORT int32_t wexhollow_load_transcriber_from_files(const char* path, int32_t model_arch,
                                                               const option_t* options, uint64_t options_count,
                                                               int32_t wexhollow_version);
WEXHOLLOW_EXPORT int32_t wexhollow_load_transcriber_from_memory(
    const uint8_t* encoder_model_data, size_t encoder_model_data_size, const uint8_t* decoder_model_data,
    size_t decoder_model_data_size, const uint8_t* tokenizer_data, size_t tokenizer_data_size,
    const uint8_t* spelling_model_data, size_t spelling_model_data_size, int32_t model_arch, const option_t* options,
    uint64_t options_count, int32_t wexhollow_version);
WEXHOLLOW_EXPORT int32_t wexhollow_load_transcriber_from_memory_files(const char** filenames, const uint8_t** memory,
                                                                      const uint64_t* memory_sizes,
                                                                      uint64_t file_count, int32_t model_arch,
                                                                      const option_t* options,
                                                                      uint64_t options_count,
                                                                      int32_t wexhollow_version);
WEXHOLLOW_EXPORT void wexhollow_free_transcriber(int32_t transcriber_handle);
WEXHOLLOW_EXPORT int32_t wexhollow_create_stream(int32_t transcriber_handle, int32_t flags);
WEXHOLLOW_EXPORT int32_t wexhollow_free_stream(int32_t transcriber_handle, int32_t stream_handle);
WEXHOLLOW_EXPORT int32_t wexhollow_start_stream(int32_t transcriber_handle, int32_t stream_handle);
WEXHOLLOW_EXPORT int32_t wexhollow_stop_stream(int32_t transcriber_handle, int32_t stream_handle);
WEXHOLLOW_EXPORT int32_t wexhollow_transcribe_add_audio_to_stream(int32_t transcriber_handle, int32_t stream_handle,
                                                                  const float* new_audio_data, uint64_t audio_length,
                                                                  int32_t sample_rate, int32_t flags);
WEXHOLLOW_EXPORT int32_t wexhollow_transcribe_stream(int32_t transcriber_handle, int32_t stream_handle, int32_t flags,
                                                     transcript_t** out_transcript);
WEXHOLLOW_EXPORT int32_t wexhollow_transcribe_without_streaming(int32_t transcriber_handle, const float* audio_data,
                                                                uint64_t audio_length, int32_t sample_rate,
                                                                int32_t flags, transcript_t** out_transcript);
WEXHOLLOW_EXPORT int32_t wexhollow_transcriber_set_context(int32_t transcriber_handle, const char* context,
                                                           int32_t max_terms);
WEXHOLLOW_EXPORT int32_t wexhollow_transcriber_set_keyterms(int32_t transcriber_handle, const char* keyterms);
WEXHOLLOW_EXPORT const char* wexhollow_transcript_to_string(const transcript_t* transcript);

/* Text to speech */
WEXHOLLOW_EXPORT int32_t wexhollow_create_tts_synthesizer_from_files(const char* language, const char** filenames,
                                                                     uint64_t filenames_count,
                                                                     const option_t* options, uint64_t options_count,
                                                                     int32_t wexhollow_version);
WEXHOLLOW_EXPORT int32_t wexhollow_create_tts_synthesizer_from_memory(
    const char* language, const char** filenames, uint64_t filenames_count, const uint8_t* const* memory,
    const uint64_t* memory_sizes, const option_t* options, uint64_t options_count, int32_t wexhollow_version);
WEXHOLLOW_EXPORT void wexhollow_free_tts_synthesizer(int32_t handle);
WEXHOLLOW_EXPORT int32_t wexhollow_text_to_speech(int32_t handle, const char* text, const option_t* options,
                                                  uint64_t options_count, float** out_audio_data,
                                                  uint64_t* out_audio_data_size, int32_t* out_sample_rate);
WEXHOLLOW_EXPORT int32_t wexhollow_phonemes_to_speech(int32_t handle, const char* phonemes, const option_t* options,
                                                      uint64_t options_count, float** out_audio_data,
                                                      uint64_t* out_audio_data_size, int32_t* out_sample_rate);
WEXHOLLOW_EXPORT int32_t wexhollow_tts_split_utterances(const char* language, const char* text,
                                                        const option_t* options, uint64_t options_count,
                                                        char** out_json);

/* Streaming text to speech */
WEXHOLLOW_EXPORT int32_t wexhollow_tts_push_text(int32_t handle, const char* text);
WEXHOLLOW_EXPORT int32_t wexhollow_tts_flush(int32_t handle);
WEXHOLLOW_EXPORT int32_t wexhollow_tts_end_input(int32_t handle);
WEXHOLLOW_EXPORT int32_t wexhollow_tts_next_chunk(int32_t handle, int32_t flags, const tts_chunk_t** out_chunk);
WEXHOLLOW_EXPORT int32_t wexhollow_tts_cancel(int32_t handle);
WEXHOLLOW_EXPORT int32_t wexhollow_tts_is_streaming(int32_t handle);

/* Grapheme to phoneme */
WEXHOLLOW_EXPORT int32_t wexhollow_create_grapheme_to_phonemizer_from_files(const char* language,
                                                                            const char** filenames,
                                                                            uint64_t filenames_count,
                                                                            const option_t* options,
                                                                            uint64_t options_count,
                                                                            int32_t wexhollow_version);
WEXHOLLOW_EXPORT int32_t wexhollow_create_grapheme_to_phonemizer_from_memory(
    const char* language, const char** filenames, uint64_t filenames_count, const uint8_t* const* memory,
    const uint64_t* memory_sizes, const option_t* options, uint64_t options_count, int32_t wexhollow_version);
WEXHOLLOW_EXPORT void wexhollow_free_grapheme_to_phonemizer(int32_t handle);
WEXHOLLOW_EXPORT int32_t wexhollow_text_to_phonemes(int32_t handle, const char* text, const option_t* options,
                                                    uint64_t options_count, char** out_phonemes,
                                                    uint64_t* out_phonemes_count);

/* Embeddings */
WEXHOLLOW_EXPORT int32_t wexhollow_create_embedding_model(const char* model_path, int32_t model_arch,
                                                          const char* model_variant);
WEXHOLLOW_EXPORT int32_t wexhollow_create_embedding_model_from_memory(int32_t model_arch, const char* model_variant,
                                                                      const char** filenames,
                                                                      uint64_t filenames_count,
                                                                      const uint8_t* const* memory,
                                                                      const uint64_t* memory_sizes);
WEXHOLLOW_EXPORT void wexhollow_free_embedding_model(int32_t handle);
WEXHOLLOW_EXPORT int32_t wexhollow_calculate_embedding(int32_t handle, const char* sentence, float** out_embedding,
                                                       uint64_t* out_embedding_size, const char* model_name);
WEXHOLLOW_EXPORT int32_t wexhollow_calculate_embedding_distance(int32_t handle, const float* embedding_a,
                                                                const float* embedding_b, uint64_t embedding_size,
                                                                float* out_similarity);

/* Voice-clone clip */
WEXHOLLOW_EXPORT int32_t wexhollow_extract_speech_clip(const float* audio, uint64_t audio_length, int32_t sample_rate,
                                                       int32_t tts_handle, const option_t* options,
                                                       uint64_t options_count, speech_clip_t* out_clip);

/* Catalogues and dependencies (JSON documents) */
WEXHOLLOW_EXPORT int32_t wexhollow_get_stt_catalog(char** out);
WEXHOLLOW_EXPORT int32_t wexhollow_get_embedding_catalog(char** out);
WEXHOLLOW_EXPORT int32_t wexhollow_get_stt_dependencies(const char* language, const option_t* options,
                                                        uint64_t options_count, char** out);
WEXHOLLOW_EXPORT int32_t wexhollow_get_embedding_dependencies(const char* model_name, const option_t* options,
                                                              uint64_t options_count, char** out);
WEXHOLLOW_EXPORT int32_t wexhollow_get_diarization_dependencies(char** out);

/* Voice and converter dependencies */
WEXHOLLOW_EXPORT int32_t wexhollow_get_g2p_dependencies(const char* languages, const option_t* options,
                                                        uint64_t options_count, char** out);
WEXHOLLOW_EXPORT int32_t wexhollow_get_tts_dependencies(const char* languages, const option_t* options,
                                                        uint64_t options_count, char** out_dependencies_json);
WEXHOLLOW_EXPORT int32_t wexhollow_get_tts_voices(const char* languages, const option_t* options,
                                                  uint64_t options_count, char** out);

#ifdef __cplusplus
}
#endif

#endif /* WEXHOLLOW_C_API_H */
