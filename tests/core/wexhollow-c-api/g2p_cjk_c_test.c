/* Korean, Mandarin and Japanese text to IPA through the C interface, as an
 * outside C program does it: Korean from the build's lexicon root, one word
 * read by the Hangul rules and one passed over, quiet on standard error
 * unless log_profiling asks for their lines; Mandarin and
 * Japanese with the build's lexicons and the fixture word taggers, a sentence
 * each; everything freed. */
#include "wexhollow-c-api/g2p_c_calls.h"
#include "support/build_folders.h"

int main(void) {
    void* library = load_g2p_calls();
    if (!library) return 1;

    /* Quiet on success; the token line only with log_profiling. */
    const option_t quiet[] = {{"g2p_root", build_g2p_root()}};
    const option_t traced[] = {{"g2p_root", build_g2p_root()}, {"log_profiling", "true"}};
    for (int with_trace = 0; with_trace < 2; ++with_trace) {
        const int32_t korean = create_from_files("ko", NULL, 0, with_trace ? traced : quiet, with_trace ? 2 : 1,
                                                 WEXHOLLOW_INTERFACE_VERSION);
        CHECK(korean >= 0);
        char* ipa = NULL;
        uint64_t length = 0;
        stderr_capture capture;
        CHECK(start_capture(&capture));
        const int32_t status = to_phonemes(korean, "안녕하세요 Rattay", NULL, 0, &ipa, &length);
        char log[4096];
        stop_capture(&capture, log, sizeof log);
        CHECK(status == WEXHOLLOW_ERROR_NONE);
        CHECK(ipa && strncmp(ipa, "ˈɐnnjʌŋhˌɐsejˌo", strlen("ˈɐnnjʌŋhˌɐsejˌo")) == 0);
        if (with_trace) {
            CHECK(strncmp(log, "Thread ", 7) == 0);
            CHECK(strstr(log, "(): ko g2p [rules] 안녕하세요 -> ˈɐnnjʌŋhˌɐsejˌo\n") != NULL);
            CHECK(strstr(log, "(): ko g2p [skipped] Rattay -> (no Hangul)\n") != NULL);
        } else {
            CHECK(strstr(log, "ko g2p") == NULL);
        }
        if (ipa) free_buffer(ipa);
        free_converter(korean);
    }

    const struct {
        const char* language;
        const char* bundle_option;
        const char* bundle;
        const char* sentence;
    } tagged[] = {
        {"zh_CN", "chinese_onnx_model_dir", "zh", "你好，世界。我们是学生。"},
        {"ja", "japanese_onnx_model_dir", "ja", "東京都の学校に行く。"},
    };
    for (size_t i = 0; i < sizeof tagged / sizeof tagged[0]; ++i) {
        char bundle[4096];
        snprintf(bundle, sizeof bundle, "%s/token-classifier/%s", build_fixtures_dir(), tagged[i].bundle);
        const option_t with_bundle[] = {{"g2p_root", build_g2p_root()}, {tagged[i].bundle_option, bundle}};
        check_some_ipa(tagged[i].language, with_bundle, 2, tagged[i].sentence);
    }

    return finish_checks(library);
}
