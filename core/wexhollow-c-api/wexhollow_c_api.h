/* The speech library's C interface: transcribers and their streams,
 * synthesizers, grapheme-to-phonemizers, embedding models, the catalogue and
 * the dependency lists, behind integer handles and integer result codes.
 *
 * Handles are 0 or more; a negative result is one of the codes below.
 * Buffers handed out are from malloc and freed with wexhollow_free_buffer
 * (embedding vectors with wexhollow_free_embedding). Transcripts and streamed
 * chunks stay owned by the library and are only lent until the next call.
 * Buffers passed to an in-memory loader or creator are kept by pointer and
 * must outlive the object built from them.
 *
 * Failures: a loader or creator that fails returns -1 (Unknown error) for
 * almost every reason (a missing file, a refused option, an unknown
 * language); the reason is written only to standard error, as one line
 * "Thread N:wexhollow-c-api:LINE:function(): message". The option
 * log_api_calls=true on any loader or creator also writes a line for each
 * later call, on every thread. Samples are mono floats in [-1, 1]; rates are
 * in Hz; times in seconds. docs/c-interface.md shows a working sequence per
 * object. */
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

/* What wexhollow_get_version returns; pass it as `wexhollow_version`. Only
 * the older in-memory transcriber loader reads it; the others ignore it. */
#define WEXHOLLOW_INTERFACE_VERSION 30000

/* Result codes; wexhollow_error_to_string gives their texts. The three
 * positive ones come only from the streaming text-to-speech calls. */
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
 * the next wexhollow_tts_next_chunk on the same handle. text is the
 * utterance's on its first chunk and "" on the others; is_final marks its
 * last chunk; utterance_index counts from 1 in each stream. */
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
/* The interface version of the library, WEXHOLLOW_INTERFACE_VERSION. */
WEXHOLLOW_EXPORT int32_t wexhollow_get_version(void);
/* The English text of a result code ("Success", "Invalid handle", ...);
 * "Unknown error" for -1 and every code not listed above. The text is static:
 * never free it. */
WEXHOLLOW_EXPORT const char* wexhollow_error_to_string(int32_t code);
/* Frees a buffer the library handed out (samples, phonemes, JSON, clip
 * samples and transcript). NULL is allowed and does nothing. */
WEXHOLLOW_EXPORT void wexhollow_free_buffer(void* buffer);
/* Frees a vector from wexhollow_calculate_embedding; NULL does nothing. */
WEXHOLLOW_EXPORT void wexhollow_free_embedding(void* embedding);

/* Speech to text
 *
 * model_arch: 0 tiny, 1 base (whole-line models), 2 tiny streaming, 3 base
 * streaming, 4 small streaming, 5 medium streaming; anything else fails (-1).
 * No package ships a real speech-to-text model; the tests use fixture models.
 *
 * Transcriber options (all three loaders; names lower-cased, an unknown name
 * fails the load with -1; numbers as text, booleans as true/false/1/0):
 *   transcription_interval 0.5 (s between decodes of a stream),
 *   vad_threshold 0.5, vad_window_duration 0.5 (s), vad_hop_size 512
 *   (samples), vad_look_behind_sample_count 8192, vad_max_segment_duration 15
 *   (s), max_tokens_per_second 6.5, use_speculative_decoding true,
 *   decode_incomplete_lines true, return_audio_data true (a line lends its
 *   16 kHz samples until the call after the one that completes it; false:
 *   lines carry no samples), word_timestamps false, identify_speakers false
 *   (turns word_timestamps on), diarization_model_dir "" (segmentation.ort and
 *   embedding.ort), diarization_cluster_cadence 2, diarization_analyze_cadence
 *   0, diarization_cluster_window_sec 120 (s of recent audio each
 *   re-clustering covers; 0 means all audio since the start, so a stream's
 *   memory and each re-clustering's work grow as long as it runs), keyterms
 *   "" (comma-separated),
 *   keyterm_boost 2, context "" (text whose rare words become key terms),
 *   context_max_terms 0, spelling_model_path "", save_input_wav_path "",
 *   log_output_text false, log_ort_run false, ort_providers / ort_provider
 *   (comma-separated, CPU by default), coreml_cache_dir "",
 *   skip_transcription (any value: load no model), log_api_calls false.
 *
 * Model folder or file names: tokenizer.bin always; for architectures 0 and 1
 * encoder_model.ort and decoder_model_merged.ort (word timestamps:
 * decoder_with_attention.ort or alignment_model.ort); for 2 to 5 encoder.ort,
 * adapter.ort, cross_kv.ort, decoder_kv.ort, streaming_config.json and
 * frontend.ort or frontend.model.ort with frontend.weights.ort (word
 * timestamps: decoder_kv_with_attention.ort).
 *
 * Threads: every call may come from any thread, and another thread may free
 * a stream (or its transcriber) while a call on it runs: the free returns at
 * once, and the call neither crashes nor waits on what was freed. A call
 * during which its stream was freed gives -1, and one during which its
 * transcriber was freed gives -2, with *out_transcript NULL, as calls after
 * the free do. What a call that gives 0 lends lives until the next call on
 * the same stream (for wexhollow_transcribe_without_streaming, the next such
 * call on the transcriber) or the free of the stream or transcriber; a free
 * that lands during the call makes it give the code above instead. A
 * transcript lent by a call must not be read while another thread calls on
 * the same stream, since that call rebuilds it: keep a stream's calls on one
 * thread.
 *
 * Memory: a line lends its 16 kHz samples (return_audio_data true) while it
 * grows and in the call that completes it, and none from the next call on;
 * its text, times, words and spans stay. So a long stream keeps only the
 * audio of its open line and grows by its line records: over an hour of
 * speech and silence, about 2.4 MiB with return_audio_data true and 2.2 MiB
 * with false. */
/* A transcriber from the model folder at path (not NULL; read during the
 * call only) for model_arch, with the transcriber options above. Returns the
 * handle, -3 for a NULL options array with a count above 0, or -1 (a missing
 * folder or file, an unknown option or architecture; reason on stderr). */
WEXHOLLOW_EXPORT int32_t wexhollow_load_transcriber_from_files(const char* path, int32_t model_arch,
                                                               const option_t* options, uint64_t options_count,
                                                               int32_t wexhollow_version);
/* The older in-memory form: encoder, decoder, tokenizer and an optional
 * spelling model as buffers (NULL with size 0 for none) for architectures 0
 * and 1, kept by pointer. Refused with -3 when wexhollow_version is 30000 or
 * more, so a caller built against this header always gets -3: use
 * wexhollow_load_transcriber_from_memory_files. Otherwise as the folder
 * loader. */
WEXHOLLOW_EXPORT int32_t wexhollow_load_transcriber_from_memory(
    const uint8_t* encoder_model_data, size_t encoder_model_data_size, const uint8_t* decoder_model_data,
    size_t decoder_model_data_size, const uint8_t* tokenizer_data, size_t tokenizer_data_size,
    const uint8_t* spelling_model_data, size_t spelling_model_data_size, int32_t model_arch, const option_t* options,
    uint64_t options_count, int32_t wexhollow_version);
/* A transcriber from file_count named assets: filenames[i] is one of the
 * model file names above, spelling_cnn.ort, spelling_cnn_meta.json,
 * segmentation.ort or embedding.ort (others give -3 with a line listing the
 * accepted names); memory[i] and memory_sizes[i] its bytes, kept by pointer (NULL or
 * size 0: the name is read as a path). A required asset missing gives -1.
 * NULL arrays with a count above 0, or a NULL name, give -3. */
WEXHOLLOW_EXPORT int32_t wexhollow_load_transcriber_from_memory_files(const char** filenames, const uint8_t** memory,
                                                                      const uint64_t* memory_sizes,
                                                                      uint64_t file_count, int32_t model_arch,
                                                                      const option_t* options,
                                                                      uint64_t options_count,
                                                                      int32_t wexhollow_version);
/* Frees the transcriber and its streams; an unknown handle does nothing. */
WEXHOLLOW_EXPORT void wexhollow_free_transcriber(int32_t transcriber_handle);
/* A new stream of the transcriber (flags unused, pass 0): its handle (1 or
 * more, numbered per transcriber), -2 for an unknown transcriber, -1 on
 * failure. */
WEXHOLLOW_EXPORT int32_t wexhollow_create_stream(int32_t transcriber_handle, int32_t flags);
/* Frees the stream and its transcript: 0, -2 unknown transcriber, -1 unknown
 * stream (reason on stderr). */
WEXHOLLOW_EXPORT int32_t wexhollow_free_stream(int32_t transcriber_handle, int32_t stream_handle);
/* Starts (or restarts) the stream, clearing its transcript and any audio not
 * yet transcribed; times count from here. 0, -2 or -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_start_stream(int32_t transcriber_handle, int32_t stream_handle);
/* Stops the stream; the next transcribe call completes its last line. 0, -2
 * or -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_stop_stream(int32_t transcriber_handle, int32_t stream_handle);
/* Adds audio_length mono samples at sample_rate Hz (8000 to 192000;
 * resampled to 16 kHz; copied, the caller keeps its buffer) to a started
 * stream; flags unused. 0, -3 for NULL audio with a length above 0, -2
 * unknown transcriber, -1 (unknown or stopped stream, rate outside the
 * range; reason on stderr). */
WEXHOLLOW_EXPORT int32_t wexhollow_transcribe_add_audio_to_stream(int32_t transcriber_handle, int32_t stream_handle,
                                                                  const float* new_audio_data, uint64_t audio_length,
                                                                  int32_t sample_rate, int32_t flags);
/* Decodes the stream's new audio when transcription_interval has passed
 * (flags 1: now) and lends its transcript through out_transcript (may be
 * NULL); the transcript stays owned by the stream and valid until the next
 * call on it. 0, -2 or -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_transcribe_stream(int32_t transcriber_handle, int32_t stream_handle, int32_t flags,
                                                     transcript_t** out_transcript);
/* Transcribes audio_length samples at sample_rate Hz (8000 to 192000)
 * whole, without a stream; flags as for wexhollow_transcribe_stream. The
 * transcript is lent until the next such call on the same transcriber. 0,
 * -3 (NULL audio with a length above 0), -2 or -1 (rate outside the range;
 * reason on stderr). */
WEXHOLLOW_EXPORT int32_t wexhollow_transcribe_without_streaming(int32_t transcriber_handle, const float* audio_data,
                                                                uint64_t audio_length, int32_t sample_rate,
                                                                int32_t flags, transcript_t** out_transcript);
/* Replaces the key terms with up to max_terms rare words of context (UTF-8;
 * NULL reads as empty and clears them), under the limits of
 * wexhollow_transcriber_set_keyterms. 0, -2 or -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_transcriber_set_context(int32_t transcriber_handle, const char* context,
                                                           int32_t max_terms);
/* Replaces the key terms with the comma-separated list (NULL or "" clears
 * them); they are boosted by keyterm_boost while decoding. Only the
 * streaming architectures (2 to 5) take key terms: the others give -1, as
 * does a term the tokenizer cannot spell. 0, -2 or -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_transcriber_set_keyterms(int32_t transcriber_handle, const char* keyterms);
/* A readable text of the transcript ("N lines", then one "S.Ss: text" line
 * per line, "S.Ss: (no text)" for a line whose text is NULL, as a VAD-only
 * stream's are); "" for NULL. Owned by the library, one per calling thread,
 * valid until that thread's next call of it. */
WEXHOLLOW_EXPORT const char* wexhollow_transcript_to_string(const transcript_t* transcript);

/* Text to speech
 *
 * language: an id as for the grapheme-to-phonemizer below (NULL or "" is
 * en_us); the option lang / language wins over it. Kokoro serves en_us,
 * en_gb, es_es, es_mx, fr, it, pt_br, hi, ja and zh (the last two need G2P
 * models no package ships); for other languages Piper is used,
 * which needs a voice under <root>/<language>/piper-voices. Output is always
 * mono at 24000 Hz (Piper voices are resampled).
 *
 * Synthesizer options (names lower-cased, "-" read as "_"; a name neither
 * here nor among the G2P options fails with -1):
 *   g2p_root / tts_root / path_root / model_root: the asset root; default the
 *     working directory of the process.
 *   voice: "kokoro_<id>" or "<id>" for a Kokoro voice (af_heart, bm_george,
 *     ...), "piper_<stem>" for a Piper voice (piper_en_US-joe-medium). A
 *     voice that is not found, or that does not suit the language, is
 *     replaced by the language's default or another found voice and the
 *     creation succeeds; only a line on stderr says so.
 *   vocoder_engine / engine: auto (default: Kokoro where it serves the
 *     language), kokoro, piper, zipvoice, kavrel; a voice prefix wins.
 *   speed 1.0, normalize_audio true, output_volume 1.0.
 *   kokoro_dir: a folder holding config.json, voices/ and the model files;
 *     default <root>/kokoro. kokoro_model, kokoro_config: single files.
 *   piper_model / piper_onnx, piper_onnx_json, piper_voices_dir / voices_dir
 *     (default <root>/<language>/piper-voices), piper_noise_scale,
 *     piper_noise_w.
 *   zipvoice_*, kavrel_*, clone_transcript, clone_sample_rate: the cloning
 *     engines, which need models no package ships.
 *   ort_providers, coreml_cache_dir, log_profiling, log_api_calls.
 *
 * Kokoro folder: config.json, voices/<id>.kokorovoice, and the whole model
 * model.ort and/or the stages prosody.model.ort, prosody.weights.ort,
 * decoder.model.ort, decoder.weights.ort. Piper folder: <stem>.onnx.json with
 * <stem>.ort, or <stem>.model.ort and <stem>.weights.ort, or the stages
 * <stem>.upstream and <stem>.generator in either form. */
/* A synthesizer with the options above. filenames and filenames_count are not
 * read (the assets come from the root and the path options). Returns the
 * handle or -1 (unknown option or engine, missing model or voice folder;
 * reason on stderr). */
WEXHOLLOW_EXPORT int32_t wexhollow_create_tts_synthesizer_from_files(const char* language, const char** filenames,
                                                                     uint64_t filenames_count,
                                                                     const option_t* options, uint64_t options_count,
                                                                     int32_t wexhollow_version);
/* As the file form, with filenames_count assets given as buffers (kept by
 * pointer) under their keys: "kokoro/...", "piper/...", "zipvoice/...",
 * "kavrel/..." or "clone_asr/..." for the engines (kokoro/model.onnx is also
 * taken as kokoro/model.ort), any other key for the G2P data (en_us/...). A
 * NULL or empty buffer reads the key as a path. -3 for NULL arrays with a
 * count above 0 or a NULL name; else the handle or -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_create_tts_synthesizer_from_memory(
    const char* language, const char** filenames, uint64_t filenames_count, const uint8_t* const* memory,
    const uint64_t* memory_sizes, const option_t* options, uint64_t options_count, int32_t wexhollow_version);
/* Frees the synthesizer; an unknown handle does nothing. */
WEXHOLLOW_EXPORT void wexhollow_free_tts_synthesizer(int32_t handle);
/* Speaks UTF-8 text whole. Per-call options (may be NULL): speed,
 * normalize_audio, output_volume, for this call only; others are ignored.
 * On 0, *out_audio_data is a malloc'ed buffer of *out_audio_data_size samples
 * at *out_sample_rate (24000) Hz, NULL when there are none; free it with
 * wexhollow_free_buffer. -3 for a NULL text or output pointer, -2 unknown
 * handle, -4 while the handle streams, -1 on failure. */
WEXHOLLOW_EXPORT int32_t wexhollow_text_to_speech(int32_t handle, const char* text, const option_t* options,
                                                  uint64_t options_count, float** out_audio_data,
                                                  uint64_t* out_audio_data_size, int32_t* out_sample_rate);
/* As wexhollow_text_to_speech for an IPA text in the engine's phoneme set
 * (what the grapheme-to-phonemizer gives). While the handle streams it
 * fails with -1, not -4. */
WEXHOLLOW_EXPORT int32_t wexhollow_phonemes_to_speech(int32_t handle, const char* phonemes, const option_t* options,
                                                      uint64_t options_count, float** out_audio_data,
                                                      uint64_t* out_audio_data_size, int32_t* out_sample_rate);
/* Splits text into the utterances a synthesizer of the language speaks one
 * by one, as a malloc'ed JSON array of strings in *out_json. Options:
 * split_on_colon true, min_codepoints 0 (shorter pieces join the next).
 * Needs no handle or assets. 0, -3 (NULL out_json, or NULL options with a
 * count above 0) or -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_tts_split_utterances(const char* language, const char* text,
                                                        const option_t* options, uint64_t options_count,
                                                        char** out_json);

/* Streaming text to speech
 *
 * Push text as it comes, then pull chunks until End of stream. The first
 * push starts a stream on the synthesizer; while it lasts, whole-text
 * synthesis on the handle is refused. Calls on one synthesizer run one at a
 * time (a cancel from another thread waits for the chunk being made); calls
 * on different synthesizers do not wait on each other. Freeing a handle
 * while another thread is in one of these calls on it returns at once, and
 * that call gives -2 (with *out_chunk NULL), as calls after the free do. A
 * chunk that a 0 lends lives until the next wexhollow_tts_next_chunk on the
 * handle or the handle's free; a free that lands during the call makes it
 * give -2 instead. Every call gives -2 for an unknown handle and -1 when the
 * engine fails (reason on stderr). */
/* Adds UTF-8 text (copied); every sentence it completes is queued. 0, -3 for
 * NULL text. */
WEXHOLLOW_EXPORT int32_t wexhollow_tts_push_text(int32_t handle, const char* text);
/* Queues the pushed text that ends no sentence yet. 0. */
WEXHOLLOW_EXPORT int32_t wexhollow_tts_flush(int32_t handle);
/* Marks the end of the text: the rest is queued, and once it is spoken
 * wexhollow_tts_next_chunk gives End of stream. 0. */
WEXHOLLOW_EXPORT int32_t wexhollow_tts_end_input(int32_t handle);
/* Makes the next chunk (blocking while it is synthesized; flags must be 0,
 * else -3). 0 with *out_chunk lent until the next call of it on the handle
 * or the handle's free;
 * WEXHOLLOW_TTS_NO_SENTENCE_YET when nothing is queued (or no stream);
 * WEXHOLLOW_TTS_END_OF_STREAM once all is spoken after the end of input (the
 * stream then ends); WEXHOLLOW_TTS_CANCELLED once after a cancel. *out_chunk
 * is NULL on every result but 0; -3 for a NULL out_chunk. */
WEXHOLLOW_EXPORT int32_t wexhollow_tts_next_chunk(int32_t handle, int32_t flags, const tts_chunk_t** out_chunk);
/* Drops the stream: its queued text and the utterance being spoken. 0. */
WEXHOLLOW_EXPORT int32_t wexhollow_tts_cancel(int32_t handle);
/* 1 while the handle has a stream, else 0; -2 for an unknown handle. */
WEXHOLLOW_EXPORT int32_t wexhollow_tts_is_streaming(int32_t handle);

/* Grapheme to phoneme
 *
 * Language ids are lower-cased with "-" read as "_" (en-US is en_us); NULL or
 * "" is en_us. Accepted: en_us (also en), en_gb, de, es_es, es_mx, fr, it,
 * nl, pt_br, pt_pt, ru, uk, tr, ko, vi, hi, and ja, zh / zh_hans, ar /
 * ar_msa when their ONNX models are present (no package ships them). Not
 * accepted: es, pt, zh_hant.
 *
 * Options (names lower-cased; an unknown name fails with -1):
 *   g2p_root (also tts_root, path_root, model_root): the asset root holding
 *     one folder per language (en_us/, de/, ..., see the files below);
 *     default the working directory of the process.
 *   lang / language: the language id, winning over the argument.
 *   <language>_with_stress, <language>_vocoder_stress and
 *     <language>_expand_cardinal_digits switches (true by default) for
 *     spanish, german, french, dutch, italian, russian, korean, portuguese,
 *     turkish, ukrainian, hindi (each where it applies);
 *     spanish_narrow_obstruents, french_liaison, french_liaison_optional,
 *     french_oov_rules, portuguese_apply_pt_pt_final_esh (true),
 *     portuguese_keep_syllable_dots (false).
 *   Paths that replace one packaged file: english_dict_path, german_dict_path,
 *     french_dict_path, french_csv_dir, dutch_dict_path, italian_dict_path,
 *     russian_dict_path, chinese_dict_path, chinese_onnx_model_dir,
 *     korean_dict_path, vietnamese_dict_path, japanese_dict_path,
 *     japanese_onnx_model_dir, arabic_dict_path, arabic_onnx_model_dir,
 *     portuguese_dict_path, hindi_dict_path, oov_onnx_override,
 *     oov_onnx_config (relative paths are taken under the root).
 *   use_cuda false, ort_providers, coreml_cache_dir, log_profiling false
 *   (timing lines, and Korean's line per word, on stderr), log_api_calls;
 *   use_bundled_cpp_g2p_data, bundle_g2p_data and
 *   allow_builtin_g2p_data are accepted and change nothing.
 *
 * Files, under the root: en_us/dict_filtered_heteronyms.tsv,
 * en_us/g2p-config.json, en_us/oov/model.ort and onnx-config.json for
 * English; <language>/dict.tsv for de, it, nl, pt_br, pt_pt, ru, ko, vi, hi
 * (fr also its word-class .csv files; ja, zh_hans, ar_msa also an ONNX
 * folder); none for Spanish, Turkish and Ukrainian.
 * wexhollow_get_g2p_dependencies lists the keys of each language. */
/* A grapheme-to-phonemizer with the options above. filenames names files by
 * their keys, each read from the path the name gives (may be NULL with
 * count 0). Returns the handle, -3 for NULL arrays with a count above 0 or a
 * NULL name, or -1 (unknown language or option, missing file; reason on
 * stderr). */
WEXHOLLOW_EXPORT int32_t wexhollow_create_grapheme_to_phonemizer_from_files(const char* language,
                                                                            const char** filenames,
                                                                            uint64_t filenames_count,
                                                                            const option_t* options,
                                                                            uint64_t options_count,
                                                                            int32_t wexhollow_version);
/* As the file form, with each file given by its key (en_us/dict_filtered_
 * heteronyms.tsv, de/dict.tsv, ...) and its bytes, kept by pointer; a NULL
 * or empty buffer reads the key as a path under the root. */
WEXHOLLOW_EXPORT int32_t wexhollow_create_grapheme_to_phonemizer_from_memory(
    const char* language, const char** filenames, uint64_t filenames_count, const uint8_t* const* memory,
    const uint64_t* memory_sizes, const option_t* options, uint64_t options_count, int32_t wexhollow_version);
/* Frees the converter; an unknown handle does nothing. */
WEXHOLLOW_EXPORT void wexhollow_free_grapheme_to_phonemizer(int32_t handle);
/* The IPA of UTF-8 text: on 0, *out_phonemes is a malloc'ed NUL-terminated
 * text of *out_phonemes_count bytes (NULL and 0 when there is none, e.g. no
 * letters of the language); free it with wexhollow_free_buffer. options are
 * not read. -3 for a NULL text or output pointer, -2 unknown handle, -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_text_to_phonemes(int32_t handle, const char* text, const option_t* options,
                                                    uint64_t options_count, char** out_phonemes,
                                                    uint64_t* out_phonemes_count);

/* Embeddings
 *
 * model_arch must be 0 (embeddinggemma-300m), model_variant "q4" (default,
 * NULL) or "q8"; "fp32", "fp16" and "q4f16" are refused with -3. The model
 * folder holds tokenizer.bin and model_q4.ort or model_quantized.ort. No
 * package ships this model; the tests use fixtures. */
/* An embedding model from the folder model_path (not NULL, else -3). Returns
 * the handle or -1 (wrong architecture, missing files; reason on stderr). */
WEXHOLLOW_EXPORT int32_t wexhollow_create_embedding_model(const char* model_path, int32_t model_arch,
                                                          const char* model_variant);
/* As the folder form from buffers kept by pointer: the one named
 * "tokenizer.bin" is the tokenizer, the other non-empty one the model. -3
 * for NULL arrays, a count of 0, a NULL name or no model buffer. */
WEXHOLLOW_EXPORT int32_t wexhollow_create_embedding_model_from_memory(int32_t model_arch, const char* model_variant,
                                                                      const char** filenames,
                                                                      uint64_t filenames_count,
                                                                      const uint8_t* const* memory,
                                                                      const uint64_t* memory_sizes);
/* Frees the model; an unknown handle does nothing. */
WEXHOLLOW_EXPORT void wexhollow_free_embedding_model(int32_t handle);
/* The embedding of a UTF-8 sentence: on 0, *out_embedding holds
 * *out_embedding_size floats, freed with wexhollow_free_embedding.
 * model_name is not read. -3 for a NULL sentence or output, -2, -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_calculate_embedding(int32_t handle, const char* sentence, float** out_embedding,
                                                       uint64_t* out_embedding_size, const char* model_name);
/* The cosine similarity of two vectors of embedding_size floats (not
 * freed) in *out_similarity. -3 for NULL pointers or size 0, -2, -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_calculate_embedding_distance(int32_t handle, const float* embedding_a,
                                                                const float* embedding_b, uint64_t embedding_size,
                                                                float* out_similarity);

/* Voice-clone clip */
/* Finds the speech in audio_length samples at sample_rate Hz and cuts a
 * reference clip at 16 kHz into *out_clip (cleared first): found 1 with its
 * samples when there was enough speech, else found 0 and no samples. Options:
 * clip_duration_seconds 4, minimum_speech_seconds 2, vad_threshold 0.5,
 * tail_pad_seconds 0. tts_handle must be a live synthesizer (else -2) but is
 * not otherwise used. 0, -3 (NULL out_clip or audio, length 0, a rate
 * outside 8000 to 192000, NULL options with a count), -1. */
WEXHOLLOW_EXPORT int32_t wexhollow_extract_speech_clip(const float* audio, uint64_t audio_length, int32_t sample_rate,
                                                       int32_t tts_handle, const option_t* options,
                                                       uint64_t options_count, speech_clip_t* out_clip);

/* Catalogues and dependencies (JSON documents)
 *
 * Each writes a malloc'ed NUL-terminated text to *out (NULL first, freed with
 * wexhollow_free_buffer) and returns 0; -3 for a NULL out or a NULL options
 * array with a count above 0; -1 on failure. */
/* The languages of speech-to-text and their models (architecture, address,
 * default). */
WEXHOLLOW_EXPORT int32_t wexhollow_get_stt_catalog(char** out);
/* The embedding models and their variants. */
WEXHOLLOW_EXPORT int32_t wexhollow_get_embedding_catalog(char** out);
/* The files to fetch for a speech-to-text language ("en", ...; -3 when empty
 * or unknown). Options: model_arch (default the language's default),
 * include_spelling / spelling, spelling_model_path, word_timestamps. */
WEXHOLLOW_EXPORT int32_t wexhollow_get_stt_dependencies(const char* language, const option_t* options,
                                                        uint64_t options_count, char** out);
/* The files of an embedding model (NULL or "": embeddinggemma-300m);
 * option variant / model_variant. -3 for an unknown model or variant. */
WEXHOLLOW_EXPORT int32_t wexhollow_get_embedding_dependencies(const char* model_name, const option_t* options,
                                                              uint64_t options_count, char** out);
/* The files of the speaker-identification models. */
WEXHOLLOW_EXPORT int32_t wexhollow_get_diarization_dependencies(char** out);

/* Voice and converter dependencies
 *
 * languages: a comma-separated list of ids as for the grapheme-to-
 * phonemizer; NULL or "" means every language. Results as for the
 * catalogues; an unsupported language gives -3. */
/* The G2P asset keys of the languages, as one comma-separated text (not
 * JSON). Options: the G2P ones (synthesizer-only names are ignored); a path
 * option that replaces a file adds its key. Also takes es and pt, which the
 * converter refuses. */
WEXHOLLOW_EXPORT int32_t wexhollow_get_g2p_dependencies(const char* languages, const option_t* options,
                                                        uint64_t options_count, char** out);
/* The files a synthesizer of the languages needs, as a JSON manifest;
 * options those of the synthesizer (g2p_root, voice, vocoder_engine,
 * kokoro_dir, ...); -3 when a language has no synthesizer layout. */
WEXHOLLOW_EXPORT int32_t wexhollow_get_tts_dependencies(const char* languages, const option_t* options,
                                                        uint64_t options_count, char** out_dependencies_json);
/* The voices per language as JSON, {"en_us":[{"id":"kokoro_af_heart",
 * "state":"found"}, ...]}: "found" when its files are under the root (the
 * working directory without g2p_root), else "missing". Options as for
 * wexhollow_get_tts_dependencies; an id is usable as the voice option. */
WEXHOLLOW_EXPORT int32_t wexhollow_get_tts_voices(const char* languages, const option_t* options,
                                                  uint64_t options_count, char** out);

#ifdef __cplusplus
}
#endif

#endif /* WEXHOLLOW_C_API_H */
