/* The speech library from a plain C program: one line spoken by a Kokoro
 * voice and by a Piper voice into WAV files, and one sentence in each of
 * three languages turned into phonemes.
 *
 *   cc -std=c11 -Icore examples/speak_and_spell.c -Lbuild/bin -lwexhollow
 *   speak_and_spell ASSET_ROOT OUT_DIR
 *
 * ASSET_ROOT is a folder laid out as the build's g2p/ folder; OUT_DIR an
 * existing folder that receives kokoro.wav and piper.wav. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"

#define LINE "Welcome to the village, traveller."

/* A failed call: its code's text, and where the library put the reason. */
static int failed(const char* what, int32_t code) {
    fprintf(stderr, "speak_and_spell: %s failed: %s (the reason is on standard error above)\n", what,
            wexhollow_error_to_string(code));
    return 1;
}

static void put_le(unsigned char* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* Mono 16-bit PCM; written to PATH.part and renamed, so that a failure never
 * leaves a half-written PATH. */
static int write_wav(const char* path, const float* samples, uint64_t count, int32_t rate) {
    if (count > (UINT32_MAX - 36) / 2) {
        fprintf(stderr, "speak_and_spell: %s: too many samples for a WAV file\n", path);
        return 1;
    }
    char part[4096];
    if (snprintf(part, sizeof part, "%s.part", path) >= (int)sizeof part) {
        fprintf(stderr, "speak_and_spell: %s: path too long\n", path);
        return 1;
    }
    FILE* file = fopen(part, "wb");
    if (!file) {
        fprintf(stderr, "speak_and_spell: cannot write %s: %s\n", part, strerror(errno));
        return 1;
    }
    const uint32_t data_bytes = (uint32_t)count * 2;
    unsigned char header[44];
    memcpy(header, "RIFF", 4);
    put_le(header + 4, 36 + data_bytes, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    put_le(header + 16, 16, 4);
    put_le(header + 20, 1, 2); /* PCM */
    put_le(header + 22, 1, 2); /* mono */
    put_le(header + 24, (uint32_t)rate, 4);
    put_le(header + 28, (uint32_t)rate * 2, 4);
    put_le(header + 32, 2, 2);
    put_le(header + 34, 16, 2);
    memcpy(header + 36, "data", 4);
    put_le(header + 40, data_bytes, 4);
    int ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    for (uint64_t i = 0; ok && i < count; ++i) {
        float s = samples[i] > 1.0f ? 1.0f : samples[i] < -1.0f ? -1.0f : samples[i];
        unsigned char pcm[2];
        put_le(pcm, (uint32_t)(uint16_t)(int16_t)(s * 32767.0f), 2);
        ok = fwrite(pcm, 1, 2, file) == 2;
    }
    ok = fclose(file) == 0 && ok;
    if (!ok || rename(part, path) != 0) {
        fprintf(stderr, "speak_and_spell: cannot write %s: %s\n", path, strerror(errno));
        remove(part);
        return 1;
    }
    return 0;
}

/* LINE in the voice, to OUT_DIR/NAME. */
static int speak(const char* root, const char* voice, const char* out_dir, const char* name) {
    const option_t options[] = {{"g2p_root", root}, {"voice", voice}};
    const int32_t tts = wexhollow_create_tts_synthesizer_from_files("en_us", NULL, 0, options, 2,
                                                                    WEXHOLLOW_INTERFACE_VERSION);
    if (tts < 0) return failed("creating the synthesizer", tts);
    float* samples = NULL;
    uint64_t count = 0;
    int32_t rate = 0;
    const int32_t code = wexhollow_text_to_speech(tts, LINE, NULL, 0, &samples, &count, &rate);
    wexhollow_free_tts_synthesizer(tts);
    if (code != WEXHOLLOW_ERROR_NONE) return failed("speaking", code);
    char path[4096];
    int result = 1;
    if (snprintf(path, sizeof path, "%s/%s", out_dir, name) < (int)sizeof path)
        result = write_wav(path, samples, count, rate);
    else
        fprintf(stderr, "speak_and_spell: %s: path too long\n", out_dir);
    wexhollow_free_buffer(samples);
    return result;
}

/* One line: the language id, the sentence and its phonemes, by tabs. */
static int spell(const char* root, const char* language, const char* sentence) {
    const option_t options[] = {{"g2p_root", root}};
    const int32_t g2p = wexhollow_create_grapheme_to_phonemizer_from_files(language, NULL, 0, options, 1,
                                                                           WEXHOLLOW_INTERFACE_VERSION);
    if (g2p < 0) return failed("creating the grapheme-to-phonemizer", g2p);
    char* phonemes = NULL;
    uint64_t length = 0;
    const int32_t code = wexhollow_text_to_phonemes(g2p, sentence, NULL, 0, &phonemes, &length);
    wexhollow_free_grapheme_to_phonemizer(g2p);
    if (code != WEXHOLLOW_ERROR_NONE) return failed("converting text to phonemes", code);
    printf("%s\t%s\t%s\n", language, sentence, phonemes ? phonemes : "");
    wexhollow_free_buffer(phonemes);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: speak_and_spell ASSET_ROOT OUT_DIR\n");
        return 2;
    }
    const char* root = argv[1];
    const char* out_dir = argv[2];
    if (speak(root, "kokoro_af_heart", out_dir, "kokoro.wav") || speak(root, "piper_en_US-joe-medium", out_dir, "piper.wav"))
        return 1;
    if (spell(root, "en_us", "The smith mends the old sword.") || spell(root, "de", "Der Schmied repariert das Schwert.") ||
        spell(root, "es-es", "El herrero repara la espada."))
        return 1;
    return 0;
}
