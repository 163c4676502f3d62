/* Korean, Mandarin and Japanese text to IPA through the C interface, as an
 * outside C program does it: Korean from the build's lexicon root, one word
 * read by the Hangul rules with its line on standard error; Mandarin and
 * Japanese with the build's lexicons and the fixture word taggers, a sentence
 * each; everything freed. */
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

    const option_t options[] = {{"g2p_root", WEXHOLLOW_G2P_ROOT}};
    const int32_t korean = create_from_files("ko", NULL, 0, options, 1, WEXHOLLOW_INTERFACE_VERSION);
    CHECK(korean >= 0);
    char* ipa = NULL;
    uint64_t length = 0;
    stderr_capture capture;
    CHECK(start_capture(&capture));
    const int32_t status = to_phonemes(korean, "안녕하세요", NULL, 0, &ipa, &length);
    char log[4096];
    stop_capture(&capture, log, sizeof log);
    CHECK(status == WEXHOLLOW_ERROR_NONE);
    CHECK(ipa && strcmp(ipa, "ˈɐnnjʌŋhˌɐsejˌo") == 0);
    CHECK(strncmp(log, "Thread ", 7) == 0);
    CHECK(strstr(log, "(): ko g2p [rules] 안녕하세요 -> ˈɐnnjʌŋhˌɐsejˌo\n") != NULL);
    if (ipa) free_buffer(ipa);
    free_converter(korean);

    const struct {
        const char* language;
        const char* bundle_option;
        const char* bundle;
        const char* sentence;
    } tagged[] = {
        {"zh_CN", "chinese_onnx_model_dir", WEXHOLLOW_FIXTURES_DIR "/token-classifier/zh", "你好，世界。我们是学生。"},
        {"ja", "japanese_onnx_model_dir", WEXHOLLOW_FIXTURES_DIR "/token-classifier/ja", "東京都の学校に行く。"},
    };
    for (size_t i = 0; i < sizeof tagged / sizeof tagged[0]; ++i) {
        const option_t with_bundle[] = {{"g2p_root", WEXHOLLOW_G2P_ROOT}, {tagged[i].bundle_option, tagged[i].bundle}};
        const int32_t handle = create_from_files(tagged[i].language, NULL, 0, with_bundle, 2, WEXHOLLOW_INTERFACE_VERSION);
        CHECK(handle >= 0);
        char* text = NULL;
        uint64_t size = 0;
        CHECK(handle >= 0 && to_phonemes(handle, tagged[i].sentence, NULL, 0, &text, &size) == WEXHOLLOW_ERROR_NONE);
        if (text && *text) {
            printf("%s: %s\n", tagged[i].language, text);
        } else {
            fprintf(stderr, "%s: no IPA\n", tagged[i].language);
            ++failures;
        }
        if (text) free_buffer(text);
        if (handle >= 0) free_converter(handle);
    }

    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    dlclose(library);
    return failures ? 1 : 0;
}
