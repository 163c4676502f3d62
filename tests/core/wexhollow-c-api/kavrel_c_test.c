/* The Kavrel engine as the engine's voice front drives it from C: the library
 * loaded with dlopen, a synthesizer made from files with the fixture's model
 * root and voice file, two sentences streamed to the end of the stream, and a
 * whole sentence equal to the chunks it streams alone. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"
#include "support/build_folders.h"

/* Casts the dlsym result to a pointer of the declared function's own type, so a misspelled name
   fails to compile. A missing export gives NULL, which main checks before any call. */
#define LOOKUP(library, name) ((__typeof__(&name))dlsym(library, #name))

/* These three are file-scope because stream_text calls them. main fills them before the first
   stream_text call. */
static __typeof__(&wexhollow_tts_push_text) push;
static __typeof__(&wexhollow_tts_end_input) end_input;
static __typeof__(&wexhollow_tts_next_chunk) next_chunk;

/* Holds what stream_text gathers. samples grows with realloc in this file, so the caller releases
   it with free and not with the library's free_buffer. */
typedef struct {
    float* samples;
    uint64_t count;
    int chunks;
    int finals;
    uint64_t first_chunk;
    int result;
} stream_t;

/* Pushes the text, ends the input and gathers every chunk until the end of
 * the stream. */
static stream_t stream_text(int32_t handle, const char* text) {
    /* result stays 0 on success. It becomes -1 when push or end fails or a chunk comes back null
       with code 0, the library's own code on any other error, and -4 when the guard runs out. */
    stream_t s = {NULL, 0, 0, 0, 0, 0};
    if (push(handle, text) != 0 || end_input(handle) != 0) {
        s.result = -1;
        return s;
    }
    /* The 1000-chunk guard turns a stream that never reaches its end into a failure (-4) instead
       of a hang. */
    for (int guard = 0; guard < 1000; ++guard) {
        const tts_chunk_t* chunk = NULL;
        const int32_t code = next_chunk(handle, 0, &chunk);
        if (code == WEXHOLLOW_TTS_END_OF_STREAM) return s;
        if (code != 0 || !chunk) {
            s.result = code ? code : -1;
            return s;
        }
        CHECK(chunk->sample_rate == 24000);
        /* Chunks come in whole 1920-sample frames; at 24000 Hz one frame is 80 ms. */
        CHECK(chunk->sample_count % 1920 == 0);
        if (s.chunks == 0) s.first_chunk = chunk->sample_count;
        ++s.chunks;
        if (chunk->is_final) ++s.finals;
        /* Each chunk is appended to one growing buffer, so the stream can later be compared as a
           single signal with the whole-sentence call. */
        s.samples = realloc(s.samples, (s.count + chunk->sample_count) * sizeof(float));
        memcpy(s.samples + s.count, chunk->samples, chunk->sample_count * sizeof(float));
        s.count += chunk->sample_count;
    }
    s.result = -4;
    return s;
}

int main(void) {
    void* library = dlopen(build_speech_library(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", build_speech_library(), dlerror());
        return 1;
    }
    __typeof__(&wexhollow_create_tts_synthesizer_from_files) create =
        LOOKUP(library, wexhollow_create_tts_synthesizer_from_files);
    __typeof__(&wexhollow_text_to_speech) speak = LOOKUP(library, wexhollow_text_to_speech);
    __typeof__(&wexhollow_tts_cancel) cancel = LOOKUP(library, wexhollow_tts_cancel);
    __typeof__(&wexhollow_free_tts_synthesizer) free_synthesizer = LOOKUP(library, wexhollow_free_tts_synthesizer);
    __typeof__(&wexhollow_free_buffer) free_buffer = LOOKUP(library, wexhollow_free_buffer);
    push = LOOKUP(library, wexhollow_tts_push_text);
    end_input = LOOKUP(library, wexhollow_tts_end_input);
    next_chunk = LOOKUP(library, wexhollow_tts_next_chunk);
    if (!create || !speak || !cancel || !free_synthesizer || !free_buffer || !push || !end_input || !next_chunk) {
        fprintf(stderr, "missing text-to-speech exports\n");
        return 1;
    }

    char root[4096], voice_file[4096];
    snprintf(root, sizeof root, "%s/kavrel-root", build_fixtures_dir());
    snprintf(voice_file, sizeof voice_file, "%s/kavrel-root/kavrel/voices/kessa.safetensors", build_fixtures_dir());
    const option_t options[] = {
        {"g2p_root", root},
        {"voice", "kavrel"},
        {"kavrel_voice_file", voice_file},
        {"normalize_audio", "false"},
    };
    /* The 4 is the number of entries in options. */
    const int32_t handle = create("en_us", NULL, 0, options, 4, 30000);
    CHECK(handle >= 0);
    /* CHECK only counts a failure and carries on, so a bad handle needs this explicit return. */
    if (handle < 0) return 1;

    /* Two utterances; "The cart is ready." has 105 frames: 8, 16, 31 and 50. */
    stream_t both = stream_text(handle, "The cart is ready. Hi there.");
    CHECK(both.result == 0);
    /* The first chunk is the first frame count in the comment above: 8 × 1920 = 15360 samples. */
    CHECK(both.first_chunk == 8 * 1920);
    /* One final chunk is expected per sentence, two sentences in all. */
    CHECK(both.finals == 2);
    /* The first sentence alone takes four chunks (8 + 16 + 31 + 50 = 105 frames), and the second
       needs at least one more. */
    CHECK(both.chunks >= 5);

    /* The same handle is used again after its stream ended, so a finished stream must leave it
       ready for new input. */
    stream_t alone = stream_text(handle, "Hi there.");
    CHECK(alone.result == 0);
    CHECK(alone.finals == 1);
    float* samples = NULL;
    uint64_t count = 0;
    int32_t rate = 0;
    CHECK(speak(handle, "Hi there.", NULL, 0, &samples, &count, &rate) == 0);
    CHECK(rate == 24000);
    CHECK(count == alone.count && count > 0);
    /* The whole-sentence output must match the streamed chunks byte for byte, not just in length. */
    CHECK(samples && alone.samples && memcmp(samples, alone.samples, count * sizeof(float)) == 0);
    CHECK(cancel(handle) == 0);

    /* Buffers from speak go back through the library's free_buffer. The stream buffers were grown
       here, so they go to free. */
    free_buffer(samples);
    free(both.samples);
    free(alone.samples);
    free_synthesizer(handle);
    dlclose(library);
    return failures ? 1 : 0;
}
