/* Hindi, Vietnamese and Arabic text to IPA through the C interface, as an
 * outside C program does it: converters built from the build's lexicons (and,
 * for Arabic, the fixture diacritizer whose scripted labels leave the letters
 * of this word bare), a word each, everything freed. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"

#define LOOKUP(library, name) ((__typeof__(&name))dlsym(library, #name))

int main(void) {
    void* library = dlopen(WEXHOLLOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", WEXHOLLOW_LIBRARY, dlerror());
        return 1;
    }
    __typeof__(&wexhollow_create_grapheme_to_phonemizer_from_files) create_from_files =
        LOOKUP(library, wexhollow_create_grapheme_to_phonemizer_from_files);
    __typeof__(&wexhollow_text_to_phonemes) to_phonemes = LOOKUP(library, wexhollow_text_to_phonemes);
    __typeof__(&wexhollow_free_grapheme_to_phonemizer) free_converter =
        LOOKUP(library, wexhollow_free_grapheme_to_phonemizer);
    __typeof__(&wexhollow_free_buffer) free_buffer = LOOKUP(library, wexhollow_free_buffer);
    if (!create_from_files || !to_phonemes || !free_converter || !free_buffer) {
        fprintf(stderr, "missing grapheme-to-phoneme exports\n");
        return 1;
    }

    const struct {
        const char* language;
        const char* text;
        const char* expected;
    } cases[] = {{"vi-VN", "Việt", "viət˨ˀ˩"}, {"hi", "नमस्ते", "nə.mə.ˈsteː"}, {"ar-MSA", "كتب", "kataba"}};
    const option_t options[] = {{"g2p_root", WEXHOLLOW_G2P_ROOT},
                                {"arabic_onnx_model_dir", WEXHOLLOW_FIXTURES_DIR "/token-classifier/ar"}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const int32_t handle = create_from_files(cases[i].language, NULL, 0, options, 2, WEXHOLLOW_INTERFACE_VERSION);
        char* ipa = NULL;
        uint64_t length = 0;
        if (handle < 0 || to_phonemes(handle, cases[i].text, NULL, 0, &ipa, &length) != WEXHOLLOW_ERROR_NONE || !ipa) {
            fprintf(stderr, "%s: no IPA (handle %d)\n", cases[i].language, handle);
            ++failures;
        } else if (strcmp(ipa, cases[i].expected) != 0) {
            fprintf(stderr, "%s \"%s\": got \"%s\", expected \"%s\"\n", cases[i].language, cases[i].text, ipa,
                    cases[i].expected);
            ++failures;
        }
        if (ipa) free_buffer(ipa);
        if (handle >= 0) free_converter(handle);
    }

    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    dlclose(library);
    return failures ? 1 : 0;
}
