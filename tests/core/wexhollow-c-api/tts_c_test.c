/* The text-to-speech exports as an outside C program sees them without a
 * real engine: the library loaded with dlopen, utterances split into JSON,
 * the -2 and -3 codes, and a creation refused for an unknown option. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"
#include "support/build_folders.h"

/* Casts dlsym's result to a pointer of the export's own declared type through GCC's __typeof__, so
   every call through it is checked against the header's signature; a symbol the library lacks
   yields NULL. */
#define LOOKUP(library, name) ((__typeof__(&name))dlsym(library, #name))

int main(void) {
    /* RTLD_NOW resolves all of the library's symbols at load, so an unresolved dependency fails
       here and not at a first call; RTLD_LOCAL keeps its symbols out of the global scope, so they
       are reached only through dlsym. */
    void* library = dlopen(build_speech_library(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", build_speech_library(), dlerror());
        return 1;
    }
    __typeof__(&wexhollow_tts_split_utterances) split = LOOKUP(library, wexhollow_tts_split_utterances);
    __typeof__(&wexhollow_create_tts_synthesizer_from_files) create =
        LOOKUP(library, wexhollow_create_tts_synthesizer_from_files);
    __typeof__(&wexhollow_create_tts_synthesizer_from_memory) create_from_memory =
        LOOKUP(library, wexhollow_create_tts_synthesizer_from_memory);
    __typeof__(&wexhollow_text_to_speech) speak = LOOKUP(library, wexhollow_text_to_speech);
    __typeof__(&wexhollow_tts_push_text) push = LOOKUP(library, wexhollow_tts_push_text);
    __typeof__(&wexhollow_tts_next_chunk) next_chunk = LOOKUP(library, wexhollow_tts_next_chunk);
    __typeof__(&wexhollow_tts_is_streaming) is_streaming = LOOKUP(library, wexhollow_tts_is_streaming);
    __typeof__(&wexhollow_free_tts_synthesizer) free_synthesizer = LOOKUP(library, wexhollow_free_tts_synthesizer);
    __typeof__(&wexhollow_free_buffer) free_buffer = LOOKUP(library, wexhollow_free_buffer);
    /* Any export left NULL ends the run with 1 before a single one is called. */
    if (!split || !create || !create_from_memory || !speak || !push || !next_chunk || !is_streaming ||
        !free_synthesizer || !free_buffer) {
        fprintf(stderr, "missing text-to-speech exports\n");
        return 1;
    }

    /* The library's failure lines go to a file while it works. */
    stderr_capture log;
    /* Capture begins before the first call, so every failure line below lands in log until
       stop_capture; if capture cannot start, the run fails with 1. */
    if (!start_capture(&log)) return 1;

    char* json = NULL;
    const option_t no_colon[] = {{"split_on_colon", "false"}};
    const int32_t split_result = split("en_us", "Mr. Smith came. Wait: he left", no_colon, 1, &json);
    /* The JSON is copied before free_buffer hands it back, so the checks read the test's own
       memory; a NULL result leaves copy NULL, which its CHECK then fails. */
    char* copy = json ? strdup(json) : NULL;
    free_buffer(json);
    char* empty = NULL;
    /* NULL text with no options must still succeed and lend the empty array "[]". */
    const int32_t empty_result = split("en_us", NULL, NULL, 0, &empty);
    char* empty_copy = empty ? strdup(empty) : NULL;
    free_buffer(empty);
    /* A NULL out pointer is refused with -3. */
    const int32_t split_no_out = split("en_us", "x", NULL, 0, NULL);

    const option_t unknown[] = {{"colour", "red"}};
    const int32_t refused = create("en_us", NULL, 0, unknown, 1, WEXHOLLOW_INTERFACE_VERSION);
    const int32_t unbuilt = create("en_us", NULL, 0, NULL, 0, WEXHOLLOW_INTERFACE_VERSION);
    const char* keys[] = {"kokoro/model.ort"};
    /* A key with NULL data and size arrays is refused with -3. */
    const int32_t no_memory = create_from_memory("en_us", keys, 1, NULL, NULL, NULL, 0, WEXHOLLOW_INTERFACE_VERSION);

    float* samples = NULL;
    uint64_t count = 0;
    int32_t rate = 0;
    /* Handle 3 is never created in this process, so the call gives -2 and logs a line naming it. */
    const int32_t bad_handle = speak(3, "Hello.", NULL, 0, &samples, &count, &rate);
    const int32_t no_text = speak(3, NULL, NULL, 0, &samples, &count, &rate);
    const tts_chunk_t* chunk = NULL;
    const int32_t no_chunk_pointer = next_chunk(0, 0, NULL);
    /* Nonzero flags are refused with -3, and the CHECK also requires chunk to stay NULL. */
    const int32_t bad_flags = next_chunk(0, 1, &chunk);
    const int32_t push_bad_handle = push(-1, "x");
    const int32_t streaming_bad_handle = is_streaming(99);
    /* No handle 99 exists; the free has no result to check and must only return. */
    free_synthesizer(99);

    static char lines[8192];
    /* At most sizeof lines bytes of the captured output are copied out. */
    stop_capture(&log, lines, sizeof lines);

    /* All results are gathered before the first CHECK, so lines holds only the library's output. */
    CHECK(split_result == 0);
    CHECK(copy && strcmp(copy, "[\"Mr. Smith came.\",\"Wait: he left\"]") == 0);
    CHECK(empty_result == 0);
    CHECK(empty_copy && strcmp(empty_copy, "[]") == 0);
    CHECK(split_no_out == -3);
    CHECK(refused == -1);
    CHECK(strstr(lines, "Failed to create TTS synthesizer: Unknown G2P option: 'colour'") != NULL);
    CHECK(unbuilt == -1);
    /* No assets under the working folder: the Kokoro engine finds no config.json. */
    CHECK(strstr(lines, "Failed to create TTS synthesizer: FileInformation::load: cannot open ") != NULL);
    CHECK(strstr(lines, "kokoro/config.json") != NULL);
    CHECK(no_memory == -3);
    CHECK(bad_handle == -2);
    CHECK(strstr(lines, "Wexhollow text to speech synthesizer handle is invalid: handle 3") != NULL);
    CHECK(no_text == -3);
    CHECK(no_chunk_pointer == -3);
    CHECK(bad_flags == -3 && chunk == NULL);
    CHECK(push_bad_handle == -2);
    CHECK(streaming_bad_handle == -2);
    free(copy);
    free(empty_copy);
    /* The captured library output is printed only when a check failed. */
    if (failures) fprintf(stderr, "library lines:\n%s", lines);
    /* The library is closed only after the last call through the looked-up pointers, which dangle
       afterwards. */
    dlclose(library);
    return failures ? 1 : 0;
}
