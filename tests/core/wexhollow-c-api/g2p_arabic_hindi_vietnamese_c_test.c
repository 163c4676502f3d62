/* Hindi, Vietnamese and Arabic text to IPA through the C interface, as an
 * outside C program does it: converters built from the build's lexicons (and,
 * for Arabic, the fixture diacritizer whose scripted labels leave the letters
 * of this word bare), a word each, everything freed. */
#include "wexhollow-c-api/g2p_c_calls.h"

int main(void) {
    void* library = load_g2p_calls();
    if (!library) return 1;

    const struct {
        const char* language;
        const char* text;
        const char* expected;
    } cases[] = {{"vi-VN", "Việt", "viət˨ˀ˩"}, {"hi", "नमस्ते", "nə.mə.ˈsteː"}, {"ar-MSA", "كتب", "kataba"}};
    const option_t options[] = {{"g2p_root", WEXHOLLOW_G2P_ROOT},
                                {"arabic_onnx_model_dir", WEXHOLLOW_FIXTURES_DIR "/token-classifier/ar"}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        check_exact_from_files(cases[i].language, options, 2, cases[i].text, cases[i].expected);

    return finish_checks(library);
}
