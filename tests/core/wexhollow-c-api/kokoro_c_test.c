/* The published Kokoro network from C: the library loaded with dlopen, a
 * synthesizer for en_us over each of the build's two layouts (kokoro/, the
 * float32 graph the build picks by default, and kokoro-int8/ chosen with
 * kokoro_dir; whole model and stages both present) speaking "Hello there."
 * whole and streamed within the sentence; the default one also faster and in
 * another voice. The two graphs agree on what rounding cannot move: the
 * length and the 20 ms energy envelope. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"
#include "support/build_folders.h"

/* Same typed lookup as in the other C tests: the cast takes the export's declared type. */
#define LOOKUP(library, name) ((__typeof__(&name))dlsym(library, #name))
#define TEXT "Hello there."
/* A predicted duration may round the other way in the other graph. */
#define LENGTH_TOLERANCE 0.05
/* This is the minimum Pearson correlation between the two graphs' log-energy envelopes. */
#define ENVELOPE_CORRELATION 0.9
#define WINDOW 480 /* 20 ms at 24 kHz */
/* 400 windows of 480 samples cover 8 s. That is more than the 3 s that check_speech allows an
   utterance. */
#define MAX_WINDOWS 400

/* These pointers are file-scope so the helpers below can call them. main sets them before any
   helper runs. */
static __typeof__(&wexhollow_create_tts_synthesizer_from_files) create;
static __typeof__(&wexhollow_text_to_speech) speak;
static __typeof__(&wexhollow_tts_push_text) push;
static __typeof__(&wexhollow_tts_end_input) end_input;
static __typeof__(&wexhollow_tts_next_chunk) next_chunk;

/* folder NULL: the build's default, without kokoro_dir. */
static int32_t synthesizer(const char* folder, const char* voice) {
    char dir[4096];
    /* With folder NULL the path ends in a bare slash. It is never passed, because the option count
       below drops kokoro_dir. */
    snprintf(dir, sizeof dir, "%s/%s", build_g2p_root(), folder ? folder : "");
    const option_t options[] = {{"g2p_root", build_g2p_root()}, {"voice", voice}, {"kokoro_dir", dir}};
    /* Passing 2 instead of 3 leaves out the last entry (kokoro_dir), so the build picks its
       default layout. */
    return create("en_us", NULL, 0, options, folder ? 3 : 2, 30000);
}

/* Samples of a sentence, with the checks every real utterance must pass. */
static float* spoken(int32_t handle, const option_t* options, uint64_t count, uint64_t* length) {
    float* samples = NULL;
    int32_t rate = 0;
    *length = 0;
    /* length is zeroed first, so a failed call leaves 0 and the length checks fail instead of
       reading garbage. */
    CHECK(speak(handle, TEXT, options, count, &samples, length, &rate) == 0);
    CHECK(rate == 24000);
    return samples;
}

static void check_speech(const float* samples, uint64_t length, double min_seconds) {
    /* The length must lie between min_seconds of audio and 3 s (72000 samples); with 0.5 the floor
       is 12000 samples. */
    CHECK(length >= (uint64_t)(min_seconds * 24000) && length <= 3 * 24000);
    float peak = 0;
    for (uint64_t i = 0; i < length; ++i) peak = fmaxf(peak, fabsf(samples[i]));
    /* The peak must be 1 within 1e-6, so the output is expected scaled to full scale. */
    CHECK(fabsf(peak - 1.0f) <= 1e-6f);
    uint64_t windows = 0, loud = 0;
    /* The windows are 1200 samples (50 ms) each. A trailing partial window is skipped. */
    for (uint64_t start = 0; start + 1200 <= length; start += 1200, ++windows) {
        double energy = 0;
        for (uint64_t i = start; i < start + 1200; ++i) energy += (double)samples[i] * samples[i];
        if (sqrt(energy / 1200) > 0.02) ++loud;
    }
    /* At least 30% of windows must have an RMS above 0.02; for example, 20 windows need 6 loud
       ones. */
    CHECK(windows > 0 && loud * 10 >= windows * 3);
}

/* The sentence streamed within itself through the stages: at least two
 * chunks, the last final, as long as the whole line give or take a slice's
 * rounding. */
static void check_streamed(int32_t handle, uint64_t whole_length) {
    CHECK(push(handle, TEXT) == 0);
    CHECK(end_input(handle) == 0);
    uint64_t streamed = 0;
    int chunks = 0, last_final = 0;
    float peak = 0;
    /* The 200-chunk guard keeps a stream that never ends from hanging the test. */
    for (int guard = 0; guard < 200; ++guard) {
        const tts_chunk_t* chunk = NULL;
        const int32_t code = next_chunk(handle, 0, &chunk);
        if (code == WEXHOLLOW_TTS_END_OF_STREAM) break;
        CHECK(code == 0 && chunk);
        /* CHECK does not stop, so the loop breaks itself rather than dereferencing a null chunk. */
        if (code != 0 || !chunk) break;
        CHECK(chunk->sample_rate == 24000);
        if (chunks == 0) {
            /* Only the first chunk is checked for the sentence text and for utterance index 1. */
            CHECK(chunk->text && strcmp(chunk->text, TEXT) == 0);
            CHECK(chunk->utterance_index == 1);
        }
        for (uint64_t i = 0; i < chunk->sample_count; ++i) peak = fmaxf(peak, fabsf(chunk->samples[i]));
        streamed += chunk->sample_count;
        last_final = chunk->is_final;
        ++chunks;
    }
    CHECK(chunks >= 2);
    CHECK(last_final);
    /* The streamed total may differ from the whole-sentence length by up to 600 samples (25 ms)
       either way. */
    CHECK(streamed + 600 >= whole_length && streamed <= whole_length + 600);
    CHECK(peak > 0.1f);
}

/* Log RMS per 20 ms window, stretched to `count` points. */
static void envelope(const float* samples, uint64_t length, double* out, int count) {
    double raw[MAX_WINDOWS];
    /* Only whole windows count, capped at MAX_WINDOWS so they fit in raw. */
    int windows = (int)(length / WINDOW);
    if (windows > MAX_WINDOWS) windows = MAX_WINDOWS;
    for (int w = 0; w < windows; ++w) {
        double energy = 0;
        for (int i = 0; i < WINDOW; ++i) energy += (double)samples[w * WINDOW + i] * samples[w * WINDOW + i];
        /* Adding 1e-4 keeps the log finite on a silent window: log(1e-4) ≈ -9.2 rather than minus
           infinity. */
        raw[w] = log(sqrt(energy / WINDOW) + 1e-4);
    }
    for (int k = 0; k < count; ++k) {
        /* Point 0 maps to window 0 and point count-1 maps to the last window. With 50 windows and
           100 points, k=50 lands at 50·49/99 ≈ 24.75, three quarters of the way from raw[24] to
           raw[25]. */
        const double at = windows > 1 ? (double)k * (windows - 1) / (count - 1) : 0;
        const int left = (int)at;
        const int right = left + 1 < windows ? left + 1 : left;
        /* A signal shorter than one window gives a flat envelope of zeros. */
        out[k] = windows > 0 ? raw[left] + (at - left) * (raw[right] - raw[left]) : 0;
    }
}

static double envelope_correlation(const float* a, uint64_t a_length, const float* b, uint64_t b_length) {
    static double ea[MAX_WINDOWS], eb[MAX_WINDOWS];
    const uint64_t longer = a_length > b_length ? a_length : b_length;
    /* The point count comes from the longer signal, so the shorter one is stretched onto the same
       grid. */
    int count = (int)(longer / WINDOW);
    if (count > MAX_WINDOWS) count = MAX_WINDOWS;
    /* Fewer than two points give 0, which falls below ENVELOPE_CORRELATION and fails the check. */
    if (count < 2) return 0;
    envelope(a, a_length, ea, count);
    envelope(b, b_length, eb, count);
    double ma = 0, mb = 0;
    for (int k = 0; k < count; ++k) ma += ea[k], mb += eb[k];
    ma /= count, mb /= count;
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < count; ++k) {
        ab += (ea[k] - ma) * (eb[k] - mb);
        aa += (ea[k] - ma) * (ea[k] - ma);
        bb += (eb[k] - mb) * (eb[k] - mb);
    }
    /* This is the Pearson correlation of the two envelopes. A flat envelope has no variance, so it
       scores 0 instead of dividing by zero. */
    return aa > 0 && bb > 0 ? ab / sqrt(aa * bb) : 0;
}

int main(void) {
    void* library = dlopen(build_speech_library(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", build_speech_library(), dlerror());
        return 1;
    }
    create = LOOKUP(library, wexhollow_create_tts_synthesizer_from_files);
    speak = LOOKUP(library, wexhollow_text_to_speech);
    push = LOOKUP(library, wexhollow_tts_push_text);
    end_input = LOOKUP(library, wexhollow_tts_end_input);
    next_chunk = LOOKUP(library, wexhollow_tts_next_chunk);
    __typeof__(&wexhollow_free_tts_synthesizer) free_synthesizer = LOOKUP(library, wexhollow_free_tts_synthesizer);
    __typeof__(&wexhollow_free_buffer) free_buffer = LOOKUP(library, wexhollow_free_buffer);
    if (!create || !speak || !push || !end_input || !next_chunk || !free_synthesizer || !free_buffer) {
        fprintf(stderr, "missing text-to-speech exports\n");
        return 1;
    }

    /* The NULL row is the build's default layout, made without kokoro_dir. */
    static const char* const folders[] = {NULL, "kokoro-int8"};
    float* whole[2] = {NULL, NULL};
    uint64_t length[2] = {0, 0};
    for (int row = 0; row < 2; ++row) {
        const char* folder = folders[row] ? folders[row] : "kokoro (default)";
        fprintf(stderr, "layout %s\n", folder);
        const int32_t heart = synthesizer(folders[row], "af_heart");
        CHECK(heart >= 0);
        /* Skipping the row leaves whole[row] NULL, so the cross-layout comparison at the end is
           skipped too. */
        if (heart < 0) continue;
        whole[row] = spoken(heart, NULL, 0, &length[row]);
        check_speech(whole[row], length[row], 0.5);
        check_streamed(heart, length[row]);
        if (row == 0) {
            uint64_t again_length = 0, fast_length = 0, george_length = 0;
            float* again = spoken(heart, NULL, 0, &again_length);
            /* A second call with the same text must repeat the first output exactly. */
            CHECK(again_length == length[0] && again && whole[0] &&
                  memcmp(again, whole[0], length[0] * sizeof(float)) == 0);
            const option_t faster[] = {{"speed", "1.5"}};
            float* fast = spoken(heart, faster, 1, &fast_length);
            /* At speed 1.5 the result must be at most 80% of the normal length; for example, 48000
               samples allow at most 38400. */
            CHECK(fast_length > 0 && fast_length * 10 <= length[0] * 8);
            /* The second voice uses the default layout too, so only the voice differs from
               whole[0]. */
            const int32_t george = synthesizer(NULL, "bm_george");
            CHECK(george >= 0);
            float* other = george >= 0 ? spoken(george, NULL, 0, &george_length) : NULL;
            if (other) {
                check_speech(other, george_length, 0.5);
                /* The other voice must differ from af_heart in length or in samples. */
                CHECK(george_length != length[0] || memcmp(other, whole[0], length[0] * sizeof(float)) != 0);
            }
            free_buffer(again);
            free_buffer(fast);
            free_buffer(other);
            free_synthesizer(george);
        }
        free_synthesizer(heart);
    }

    if (whole[0] && whole[1]) {
        /* Another graph indeed, and one that says the same. */
        CHECK(length[0] != length[1] || memcmp(whole[0], whole[1], length[0] * sizeof(float)) != 0);
        const double longer = (double)(length[0] > length[1] ? length[0] : length[1]);
        /* This is the length gap relative to the longer output; for example, 36000 against 37800
           is 4.8%, within the 5% tolerance. */
        const double apart = fabs((double)length[0] - (double)length[1]) / longer;
        const double correlation = envelope_correlation(whole[0], length[0], whole[1], length[1]);
        fprintf(stderr, "lengths %llu and %llu (%.1f %% apart), envelope correlation %.3f\n",
                (unsigned long long)length[0], (unsigned long long)length[1], 100 * apart, correlation);
        CHECK(apart <= LENGTH_TOLERANCE);
        CHECK(correlation >= ENVELOPE_CORRELATION);
    }
    free_buffer(whole[0]);
    free_buffer(whole[1]);
    dlclose(library);
    return failures ? 1 : 0;
}
