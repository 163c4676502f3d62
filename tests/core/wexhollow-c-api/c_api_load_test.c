/* The speech library as an outside C program sees it: loaded with dlopen,
 * every export built so far found by name, the interface version and the
 * texts of the result codes, and the record layouts of the header. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"
#include "support/build_folders.h"


/* The exports that have definitions now; later exports join this list. */
static const char* const kBuilt[] = {
    "wexhollow_get_version",
    "wexhollow_error_to_string",
    "wexhollow_free_buffer",
    "wexhollow_free_embedding",
    "wexhollow_create_grapheme_to_phonemizer_from_files",
    "wexhollow_create_grapheme_to_phonemizer_from_memory",
    "wexhollow_text_to_phonemes",
    "wexhollow_free_grapheme_to_phonemizer",
    "wexhollow_create_tts_synthesizer_from_files",
    "wexhollow_create_tts_synthesizer_from_memory",
    "wexhollow_free_tts_synthesizer",
    "wexhollow_text_to_speech",
    "wexhollow_phonemes_to_speech",
    "wexhollow_tts_split_utterances",
    "wexhollow_tts_push_text",
    "wexhollow_tts_flush",
    "wexhollow_tts_end_input",
    "wexhollow_tts_next_chunk",
    "wexhollow_tts_cancel",
    "wexhollow_tts_is_streaming",
    "wexhollow_extract_speech_clip",
    "wexhollow_get_stt_catalog",
    "wexhollow_get_embedding_catalog",
    "wexhollow_get_stt_dependencies",
    "wexhollow_get_embedding_dependencies",
    "wexhollow_get_diarization_dependencies",
    "wexhollow_get_g2p_dependencies",
    "wexhollow_get_tts_dependencies",
    "wexhollow_get_tts_voices",
};

/* Pins the sizes and field offsets of the header's records as a C compiler lays them out. Moving,
   resizing or inserting a field changes one of these numbers, and C callers and the library would
   then disagree on where fields live. */
static void check_layouts(void) {
    CHECK(sizeof(option_t) == 16);
    CHECK(sizeof(transcript_t) == 16);
    CHECK(sizeof(transcript_word_t) == 24);
    CHECK(offsetof(transcript_word_t, confidence) == 16);
    CHECK(sizeof(speaker_span_t) == 40);
    CHECK(offsetof(speaker_span_t, speaker_index) == 16);
    CHECK(offsetof(speaker_span_t, text_start) == 24);
    CHECK(sizeof(transcript_line_t) == 88);
    CHECK(offsetof(transcript_line_t, start_time) == 24);
    CHECK(offsetof(transcript_line_t, id) == 32);
    CHECK(offsetof(transcript_line_t, is_complete) == 40);
    CHECK(offsetof(transcript_line_t, has_speakers_changed) == 44);
    CHECK(offsetof(transcript_line_t, speaker_spans) == 48);
    CHECK(offsetof(transcript_line_t, last_transcription_latency_ms) == 64);
    CHECK(offsetof(transcript_line_t, words) == 72);
    CHECK(offsetof(tts_chunk_t, text) == 24);
    CHECK(offsetof(tts_chunk_t, is_final) == 40);
    CHECK(offsetof(speech_clip_t, found) == 24);
    CHECK(offsetof(speech_clip_t, transcript) == 32);
}

int main(void) {
    /* Loads the built library the way an outside program would, so exports are found through its
       dynamic symbol table. RTLD_NOW resolves every undefined symbol at load, so an unresolved
       dependency fails here rather than at the first call. */
    void* library = dlopen(build_speech_library(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", build_speech_library(), dlerror());
        return 1;
    }
    /* Every name in kBuilt must resolve. Each absent one is reported and counted without stopping,
       so one run lists all of them. */
    for (size_t i = 0; i < sizeof kBuilt / sizeof kBuilt[0]; ++i) {
        if (!dlsym(library, kBuilt[i])) {
            fprintf(stderr, "missing export %s\n", kBuilt[i]);
            ++failures;
        }
    }
    /* What the library keeps to itself stays out of reach. */
    CHECK(dlsym(library, "_ZN9wexhollow8to_lowerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE") == NULL);

    /* __typeof__ of the header's declaration gives each pointer the exact prototype. Calls through
       these pointers are therefore checked against the header. */
    __typeof__(&wexhollow_get_version) get_version =
        (__typeof__(&wexhollow_get_version))dlsym(library, "wexhollow_get_version");
    __typeof__(&wexhollow_error_to_string) error_to_string =
        (__typeof__(&wexhollow_error_to_string))dlsym(library, "wexhollow_error_to_string");
    __typeof__(&wexhollow_free_buffer) free_buffer =
        (__typeof__(&wexhollow_free_buffer))dlsym(library, "wexhollow_free_buffer");
    __typeof__(&wexhollow_free_embedding) free_embedding =
        (__typeof__(&wexhollow_free_embedding))dlsym(library, "wexhollow_free_embedding");
    /* All later checks call through these pointers, so a null one ends the run at once with a
       failing status. */
    if (!get_version || !error_to_string || !free_buffer || !free_embedding) return 1;

    /* The version is compared both with the literal number and with the header's macro, which ties
       the library and the header together. */
    CHECK(get_version() == 30000);
    CHECK(get_version() == WEXHOLLOW_INTERFACE_VERSION);

    /* Codes -4 to 3 each have their own text. The neighbours 4 and -5, a large code and INT32_MIN
       all fall back to "Unknown error". */
    static const struct {
        int32_t code;
        const char* text;
    } kTexts[] = {
        {-4, "A streaming generation is in progress"},
        {-3, "Invalid argument"},
        {-2, "Invalid handle"},
        {-1, "Unknown error"},
        {0, "Success"},
        {1, "No complete sentence is buffered yet"},
        {2, "End of stream"},
        {3, "Streaming generation was cancelled"},
        {4, "Unknown error"},
        {-5, "Unknown error"},
        {100, "Unknown error"},
        {INT32_MIN, "Unknown error"},
    };
    for (size_t i = 0; i < sizeof kTexts / sizeof kTexts[0]; ++i) {
        /* A null result is printed as (null) rather than being handed to strcmp. */
        const char* text = error_to_string(kTexts[i].code);
        if (!text || strcmp(text, kTexts[i].text) != 0) {
            fprintf(stderr, "code %d: \"%s\", expected \"%s\"\n", kTexts[i].code, text ? text : "(null)",
                    kTexts[i].text);
            ++failures;
        }
    }
    /* Two calls returning the same pointer show that the text is a fixed string the caller must
       not free. */
    CHECK(error_to_string(0) == error_to_string(0)); /* constants, never freed */

    /* Both free functions must accept NULL and memory from malloc. A crash here fails the whole
       program. */
    free_buffer(NULL);
    free_embedding(NULL);
    free_buffer(malloc(16));
    free_embedding(malloc(4 * sizeof(float)));

    check_layouts();
    dlclose(library);
    /* failures is the counter from c_check.h, which CHECK and the loops above increase. A nonzero
       exit tells the test runner that the run failed. */
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
