/* English text to IPA through the C interface, as an outside C program does
 * it: the library loaded with dlopen, a converter created with the call log
 * on, one NPC line converted, everything freed, and the log lines read back. */
#include "wexhollow-c-api/g2p_c_calls.h"
#include "support/build_folders.h"

/* The line's words that the dictionary holds, and the number. */
static const char* const kWords[] = {"həlˈoʊ", "ðə", "mˈɪlɚ", "ˈoʊz", "mˈi", "twˈɛlv"};

int main(void) {
    void* library = load_g2p_calls();
    if (!library) return 1;

    /* The library's lines go to a file while it works. */
    stderr_capture log;
    if (!start_capture(&log)) return 1;

    const option_t options[] = {{"log_api_calls", "true"}, {"g2p_root", build_g2p_root()}};
    const int32_t handle = create_from_files("en_us", NULL, 0, options, 2, WEXHOLLOW_INTERFACE_VERSION);
    char* ipa = NULL;
    uint64_t ipa_length = 0;
    const int32_t converted =
        to_phonemes(handle, "Hello, the miller owes me 12 groschen.", NULL, 0, &ipa, &ipa_length);
    char* copy = ipa ? strdup(ipa) : NULL;
    free_buffer(ipa);
    free_converter(handle);
    const int32_t after_free = to_phonemes(handle, "again", NULL, 0, &ipa, &ipa_length);

    static char text[65536];
    stop_capture(&log, text, sizeof text);

    CHECK(handle == 0); /* the first converter of the process */
    CHECK(converted == WEXHOLLOW_ERROR_NONE);
    CHECK(after_free == WEXHOLLOW_ERROR_INVALID_HANDLE);
    CHECK(copy != NULL);
    if (copy) {
        printf("%s\n", copy);
        CHECK(strlen(copy) == ipa_length);
        CHECK(strcmp(copy, "həlˈoʊ ðə mˈɪlɚ ˈoʊz mˈi twˈɛlv ɡɹˈɔʃən") == 0);
        /* Word by word, in order. */
        char* rest = copy;
        for (size_t i = 0; i < sizeof kWords / sizeof kWords[0]; ++i) {
            char* word = strtok(i == 0 ? rest : NULL, " ");
            CHECK(word != NULL && strcmp(word, kWords[i]) == 0);
        }
        free(copy);
    }

    /* The call log: the calls after the creation that turned it on. */
    CHECK(strstr(text, "wexhollow_create_grapheme_to_phonemizer_from_files(") == NULL);
    CHECK(strstr(text, ":wexhollow-c-api:") != NULL);
    CHECK(strstr(text, "wexhollow_text_to_phonemes(handle=0, text=Hello, the miller owes me 12 groschen., options=") != NULL);
    CHECK(strstr(text, "wexhollow_free_grapheme_to_phonemizer(handle=0)\n") != NULL);
    CHECK(strstr(text, "Wexhollow grapheme phonemizer handle is invalid: handle 0\n") != NULL);
    if (failures) fprintf(stderr, "library lines:\n%s%d check(s) failed\n", text, failures);
    dlclose(library);
    return failures ? 1 : 0;
}
