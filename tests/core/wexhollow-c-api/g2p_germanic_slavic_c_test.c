/* German, Dutch, Russian, Ukrainian and Turkish text to IPA through the C
 * interface, as an outside C program does it: converters built from the build's
 * lexicons and from lexicons held in memory, a sentence each, everything freed. */
#include "wexhollow-c-api/g2p_c_calls.h"

int main(void) {
    void* library = load_g2p_calls();
    if (!library) return 1;

    const sentence_case lines[] = {{"de", "Guten Tag, der Müller schuldet mir zwölf Groschen."},
                                   {"nl_NL", "Goedendag, de molenaar is mij twaalf stuivers schuldig."},
                                   {"russian", "Добрый день, мельник должен мне двенадцать монет."},
                                   {"uk", "Добрий день, мірошник винен мені дванадцять монет."},
                                   {"TR-tr", "Günaydın, değirmenci bana on iki akçe borçlu."}};
    check_sentences(lines, sizeof lines / sizeof lines[0]);

    /* Dutch lexicon words that came without a mark: one, before the vowel of
     * the stressed syllable (after the unstressed prefix ver-); de none. */
    const word_case dutch[] = {
        {"molen", "mˈolən"}, {"reiziger", "rˈɛizəɣər"}, {"vergelding", "vərɣˈɛldiŋ"}, {"de", "də"}};
    check_words("nl", dutch, sizeof dutch / sizeof dutch[0]);

    check_exact("tr", NULL, "Merhaba, dünya!", "meɾhabˈa, dynjˈa!");
    check_exact("uk", NULL, "мама", "mˈama");
    check_exact("de", "de/dict.tsv", "Vater", "fˈatɛɾ");
    check_exact("ru", "ru/dict.tsv", "молоко", "mˈolaka");

    return finish_checks(library);
}
