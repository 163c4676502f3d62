/* The published Kokoro network from C: the library loaded with dlopen, a
 * synthesizer for en_us over the build's asset root (whole model and stages
 * both present) speaking "Hello there." whole, faster, in another voice and
 * streamed within the sentence. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"

#define LOOKUP(library, name) ((__typeof__(&name))dlsym(library, #name))
#define TEXT "Hello there."

static __typeof__(&wexhollow_create_tts_synthesizer_from_files) create;
static __typeof__(&wexhollow_text_to_speech) speak;

static int32_t synthesizer(const char* voice) {
    const option_t options[] = {{"g2p_root", WEXHOLLOW_G2P_ROOT}, {"voice", voice}};
    return create("en_us", NULL, 0, options, 2, 30000);
}

/* Samples of a sentence, with the checks every real utterance must pass. */
static float* spoken(int32_t handle, const option_t* options, uint64_t count, uint64_t* length) {
    float* samples = NULL;
    int32_t rate = 0;
    *length = 0;
    CHECK(speak(handle, TEXT, options, count, &samples, length, &rate) == 0);
    CHECK(rate == 24000);
    return samples;
}

static void check_speech(const float* samples, uint64_t length, double min_seconds) {
    CHECK(length >= (uint64_t)(min_seconds * 24000) && length <= 3 * 24000);
    float peak = 0;
    for (uint64_t i = 0; i < length; ++i) peak = fmaxf(peak, fabsf(samples[i]));
    CHECK(fabsf(peak - 1.0f) <= 1e-6f);
    uint64_t windows = 0, loud = 0;
    for (uint64_t start = 0; start + 1200 <= length; start += 1200, ++windows) {
        double energy = 0;
        for (uint64_t i = start; i < start + 1200; ++i) energy += (double)samples[i] * samples[i];
        if (sqrt(energy / 1200) > 0.02) ++loud;
    }
    CHECK(windows > 0 && loud * 10 >= windows * 3);
}

int main(void) {
    void* library = dlopen(WEXHOLLOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", WEXHOLLOW_LIBRARY, dlerror());
        return 1;
    }
    create = LOOKUP(library, wexhollow_create_tts_synthesizer_from_files);
    speak = LOOKUP(library, wexhollow_text_to_speech);
    __typeof__(&wexhollow_tts_push_text) push = LOOKUP(library, wexhollow_tts_push_text);
    __typeof__(&wexhollow_tts_end_input) end_input = LOOKUP(library, wexhollow_tts_end_input);
    __typeof__(&wexhollow_tts_next_chunk) next_chunk = LOOKUP(library, wexhollow_tts_next_chunk);
    __typeof__(&wexhollow_free_tts_synthesizer) free_synthesizer = LOOKUP(library, wexhollow_free_tts_synthesizer);
    __typeof__(&wexhollow_free_buffer) free_buffer = LOOKUP(library, wexhollow_free_buffer);
    if (!create || !speak || !push || !end_input || !next_chunk || !free_synthesizer || !free_buffer) {
        fprintf(stderr, "missing text-to-speech exports\n");
        return 1;
    }

    const int32_t heart = synthesizer("af_heart");
    CHECK(heart >= 0);
    if (heart < 0) return 1;
    uint64_t length = 0, again_length = 0, fast_length = 0, george_length = 0;
    float* whole = spoken(heart, NULL, 0, &length);
    check_speech(whole, length, 0.5);
    float* again = spoken(heart, NULL, 0, &again_length);
    CHECK(again_length == length && again && whole && memcmp(again, whole, length * sizeof(float)) == 0);

    const option_t faster[] = {{"speed", "1.5"}};
    float* fast = spoken(heart, faster, 1, &fast_length);
    CHECK(fast_length > 0 && fast_length * 10 <= length * 8);

    /* Streamed within the sentence through the stages. */
    CHECK(push(heart, TEXT) == 0);
    CHECK(end_input(heart) == 0);
    uint64_t streamed = 0;
    int chunks = 0, last_final = 0;
    float streamed_peak = 0;
    for (int guard = 0; guard < 200; ++guard) {
        const tts_chunk_t* chunk = NULL;
        const int32_t code = next_chunk(heart, 0, &chunk);
        if (code == WEXHOLLOW_TTS_END_OF_STREAM) break;
        CHECK(code == 0 && chunk);
        if (code != 0 || !chunk) break;
        CHECK(chunk->sample_rate == 24000);
        if (chunks == 0) {
            CHECK(chunk->text && strcmp(chunk->text, TEXT) == 0);
            CHECK(chunk->utterance_index == 1);
        }
        for (uint64_t i = 0; i < chunk->sample_count; ++i) streamed_peak = fmaxf(streamed_peak, fabsf(chunk->samples[i]));
        streamed += chunk->sample_count;
        last_final = chunk->is_final;
        ++chunks;
    }
    CHECK(chunks >= 2);
    CHECK(last_final);
    CHECK(streamed + 600 >= length && streamed <= length + 600);
    CHECK(streamed_peak > 0.1f);

    const int32_t george = synthesizer("bm_george");
    CHECK(george >= 0);
    float* other = george >= 0 ? spoken(george, NULL, 0, &george_length) : NULL;
    if (other) {
        check_speech(other, george_length, 0.5);
        CHECK(george_length != length || memcmp(other, whole, length * sizeof(float)) != 0);
    }

    free_buffer(whole);
    free_buffer(again);
    free_buffer(fast);
    free_buffer(other);
    free_synthesizer(heart);
    free_synthesizer(george);
    dlclose(library);
    return failures ? 1 : 0;
}
