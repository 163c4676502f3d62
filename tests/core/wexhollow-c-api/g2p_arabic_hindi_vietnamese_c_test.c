/* Hindi, Vietnamese and Arabic text to IPA through the C interface, as an
 * outside C program does it: converters built from the build's lexicons (and,
 * for Arabic, the fixture diacritizer whose scripted labels leave the letters
 * of this word bare), a word each, everything freed. */
#include "wexhollow-c-api/g2p_c_calls.h"
#include "support/build_folders.h"

int main(void) {
    void* library = load_g2p_calls();
    if (!library) return 1;

    const struct {
        const char* language;
        const char* text;
        const char* expected;
    } cases[] = {{"vi-VN", "Việt", "viət˨ˀ˩"}, {"hi", "नमस्ते", "nə.mə.ˈsteː"}, {"ar-MSA", "كتب", "kataba"}};
    char diacritizer[4096];
    snprintf(diacritizer, sizeof diacritizer, "%s/token-classifier/ar", build_fixtures_dir());
    const option_t options[] = {{"g2p_root", build_g2p_root()}, {"arabic_onnx_model_dir", diacritizer}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        check_exact_from_files(cases[i].language, options, 2, cases[i].text, cases[i].expected);

    return finish_checks(library);
}
