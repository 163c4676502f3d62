/* German, Dutch, Russian, Ukrainian and Turkish text to IPA through the C
 * interface, as an outside C program does it: converters built from the build's
 * lexicons and from lexicons held in memory, a sentence each, everything freed. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"

#define LOOKUP(library, name) ((__typeof__(&name))dlsym(library, #name))

static __typeof__(&wexhollow_create_grapheme_to_phonemizer_from_files) create_from_files;
static __typeof__(&wexhollow_create_grapheme_to_phonemizer_from_memory) create_from_memory;
static __typeof__(&wexhollow_text_to_phonemes) to_phonemes;
static __typeof__(&wexhollow_free_grapheme_to_phonemizer) free_converter;
static __typeof__(&wexhollow_free_buffer) free_buffer;

/* The IPA of one text, or NULL, and the converter freed; the caller frees the IPA with free(). */
static char* convert(int32_t handle, const char* text) {
    char* ipa = NULL;
    uint64_t length = 0;
    if (handle < 0 || to_phonemes(handle, text, NULL, 0, &ipa, &length) != WEXHOLLOW_ERROR_NONE || !ipa) return NULL;
    char* copy = strdup(ipa);
    free_buffer(ipa);
    free_converter(handle);
    return copy;
}

static void check_exact(const char* language, const char* key, const char* text, const char* expected) {
    static const char lexicon[] = "# no words\n";
    const char* filenames[] = {key};
    const uint8_t* memory[] = {(const uint8_t*)lexicon};
    const uint64_t sizes[] = {sizeof lexicon - 1};
    const int32_t handle = create_from_memory(language, key ? filenames : NULL, key ? 1 : 0, key ? memory : NULL,
                                              key ? sizes : NULL, NULL, 0, WEXHOLLOW_INTERFACE_VERSION);
    char* ipa = convert(handle, text);
    if (!ipa || strcmp(ipa, expected) != 0) {
        fprintf(stderr, "%s \"%s\": got \"%s\", expected \"%s\"\n", language, text, ipa ? ipa : "(none)", expected);
        ++failures;
    }
    free(ipa);
}

int main(void) {
    void* library = dlopen(WEXHOLLOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", WEXHOLLOW_LIBRARY, dlerror());
        return 1;
    }
    create_from_files = LOOKUP(library, wexhollow_create_grapheme_to_phonemizer_from_files);
    create_from_memory = LOOKUP(library, wexhollow_create_grapheme_to_phonemizer_from_memory);
    to_phonemes = LOOKUP(library, wexhollow_text_to_phonemes);
    free_converter = LOOKUP(library, wexhollow_free_grapheme_to_phonemizer);
    free_buffer = LOOKUP(library, wexhollow_free_buffer);
    if (!create_from_files || !create_from_memory || !to_phonemes || !free_converter || !free_buffer) {
        fprintf(stderr, "missing grapheme-to-phoneme exports\n");
        return 1;
    }

    const struct {
        const char* language;
        const char* sentence;
    } lines[] = {{"de", "Guten Tag, der Müller schuldet mir zwölf Groschen."},
                 {"nl_NL", "Goedendag, de molenaar is mij twaalf stuivers schuldig."},
                 {"russian", "Добрый день, мельник должен мне двенадцать монет."},
                 {"uk", "Добрий день, мірошник винен мені дванадцять монет."},
                 {"TR-tr", "Günaydın, değirmenci bana on iki akçe borçlu."}};
    const option_t options[] = {{"g2p_root", WEXHOLLOW_G2P_ROOT}};
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
        const int32_t handle = create_from_files(lines[i].language, NULL, 0, options, 1, WEXHOLLOW_INTERFACE_VERSION);
        char* ipa = convert(handle, lines[i].sentence);
        if (!ipa || !*ipa) {
            fprintf(stderr, "%s: no IPA\n", lines[i].language);
            ++failures;
        } else {
            printf("%s: %s\n", lines[i].language, ipa);
        }
        free(ipa);
    }

    check_exact("tr", NULL, "Merhaba, dünya!", "meɾhabˈa, dynjˈa!");
    check_exact("uk", NULL, "мама", "mˈama");
    check_exact("de", "de/dict.tsv", "Vater", "fˈatɛɾ");
    check_exact("ru", "ru/dict.tsv", "молоко", "mˈolaka");

    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    dlclose(library);
    return failures ? 1 : 0;
}
