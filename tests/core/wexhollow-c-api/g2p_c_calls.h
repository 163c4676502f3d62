/* The grapheme-to-phoneme calls of the test programs written in C, looked up
 * by dlsym as an outside program does, and the checks they share: a text
 * converted by a converter made for it and freed at once. */
#ifndef WEXHOLLOW_TEST_G2P_C_CALLS_H
#define WEXHOLLOW_TEST_G2P_C_CALLS_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"
#include "support/build_folders.h"

#define LOOKUP(library, name) ((__typeof__(&name))dlsym(library, #name))

static __typeof__(&wexhollow_create_grapheme_to_phonemizer_from_files) create_from_files;
static __typeof__(&wexhollow_create_grapheme_to_phonemizer_from_memory) create_from_memory;
static __typeof__(&wexhollow_text_to_phonemes) to_phonemes;
static __typeof__(&wexhollow_free_grapheme_to_phonemizer) free_converter;
static __typeof__(&wexhollow_free_buffer) free_buffer;

/* The library, loaded and its calls looked up, or NULL with the reason on standard error. */
static inline void* load_g2p_calls(void) {
    void* library = dlopen(build_speech_library(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", build_speech_library(), dlerror());
        return NULL;
    }
    create_from_files = LOOKUP(library, wexhollow_create_grapheme_to_phonemizer_from_files);
    create_from_memory = LOOKUP(library, wexhollow_create_grapheme_to_phonemizer_from_memory);
    to_phonemes = LOOKUP(library, wexhollow_text_to_phonemes);
    free_converter = LOOKUP(library, wexhollow_free_grapheme_to_phonemizer);
    free_buffer = LOOKUP(library, wexhollow_free_buffer);
    if (!create_from_files || !create_from_memory || !to_phonemes || !free_converter || !free_buffer) {
        fprintf(stderr, "missing grapheme-to-phoneme exports\n");
        dlclose(library);
        return NULL;
    }
    return library;
}

/* The IPA of one text, or NULL, and the converter freed; the caller frees the IPA with free(). */
static inline char* convert(int32_t handle, const char* text) {
    char* ipa = NULL;
    uint64_t length = 0;
    const int converted =
        handle >= 0 && to_phonemes(handle, text, NULL, 0, &ipa, &length) == WEXHOLLOW_ERROR_NONE && ipa;
    char* copy = converted ? strdup(ipa) : NULL;
    if (ipa) free_buffer(ipa);
    if (handle >= 0) free_converter(handle);
    return copy;
}

/* The IPA of one text by a converter made from the lexicon files the options name. */
static inline char* convert_from_files(const char* language, const option_t* options, uint64_t options_count,
                                       const char* text) {
    return convert(create_from_files(language, NULL, 0, options, options_count, WEXHOLLOW_INTERFACE_VERSION), text);
}

/* The text must come out as some IPA, which goes to standard output for the log. */
static inline void check_some_ipa(const char* language, const option_t* options, uint64_t options_count,
                                  const char* text) {
    char* ipa = convert_from_files(language, options, options_count, text);
    if (!ipa || !*ipa) {
        fprintf(stderr, "%s: no IPA\n", language);
        ++failures;
    } else {
        printf("%s: %s\n", language, ipa);
    }
    free(ipa);
}

typedef struct {
    const char* language;
    const char* sentence;
} sentence_case;

/* Each sentence through a converter of the build's lexicons. */
static inline void check_sentences(const sentence_case* cases, size_t count) {
    const option_t options[] = {{"g2p_root", build_g2p_root()}};
    for (size_t i = 0; i < count; ++i) check_some_ipa(cases[i].language, options, 1, cases[i].sentence);
}

/* Takes the IPA (NULL when there was none) and frees it. */
static inline void check_ipa(const char* language, const char* text, char* ipa, const char* expected) {
    if (!ipa || strcmp(ipa, expected) != 0) {
        fprintf(stderr, "%s \"%s\": got \"%s\", expected \"%s\"\n", language, text, ipa ? ipa : "(none)", expected);
        ++failures;
    }
    free(ipa);
}

static inline void check_exact_from_files(const char* language, const option_t* options, uint64_t options_count,
                                          const char* text, const char* expected) {
    check_ipa(language, text, convert_from_files(language, options, options_count, text), expected);
}

typedef struct {
    const char* text;
    const char* ipa;
} word_case;

/* Each text through a converter of the build's lexicons, to exactly its IPA. */
static inline void check_words(const char* language, const word_case* cases, size_t count) {
    const option_t options[] = {{"g2p_root", build_g2p_root()}};
    for (size_t i = 0; i < count; ++i) check_exact_from_files(language, options, 1, cases[i].text, cases[i].ipa);
}

/* With an empty lexicon held in memory under the key (none when NULL): what
 * comes out is the rules' own. */
static inline void check_exact(const char* language, const char* key, const char* text, const char* expected) {
    static const char lexicon[] = "# no words\n";
    const char* filenames[] = {key};
    const uint8_t* memory[] = {(const uint8_t*)lexicon};
    const uint64_t sizes[] = {sizeof lexicon - 1};
    const int32_t handle = create_from_memory(language, key ? filenames : NULL, key ? 1 : 0, key ? memory : NULL,
                                              key ? sizes : NULL, NULL, 0, WEXHOLLOW_INTERFACE_VERSION);
    check_ipa(language, text, convert(handle, text), expected);
}

/* The count of failed checks on standard error, the library closed; main's exit code. */
static inline int finish_checks(void* library) {
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    dlclose(library);
    return failures ? 1 : 0;
}

#endif
