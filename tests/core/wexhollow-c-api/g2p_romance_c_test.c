/* Italian, Spanish, Portuguese and French text to IPA through the C interface, as an
 * outside C program does it: converters built from the build's lexicons and
 * from lexicons held in memory, a sentence each, everything freed. */
#include "wexhollow-c-api/g2p_c_calls.h"

int main(void) {
    void* library = load_g2p_calls();
    if (!library) return 1;

    const sentence_case lines[] = {{"it", "Buongiorno, il mugnaio mi deve dodici grossi."},
                                   {"es-MX", "Buenos días, el molinero me debe doce monedas."},
                                   {"pt-BR", "Bom dia, o moleiro me deve doze moedas."},
                                   {"pt-PT", "Bom dia, o moleiro deve-me doze moedas."},
                                   {"fr", "Bonjour, le meunier me doit douze pièces."}};
    check_sentences(lines, sizeof lines / sizeof lines[0]);

    /* Lexicon words: one mark, before the vowel of the stressed syllable;
     * the function word none. */
    const word_case brazilian[] = {
        {"café", "kɐfˈɛ"},     {"Brasil", "bɾɐzˈiw"}, /* the last syllable */
        {"casa", "kˈɐzɐ"},     {"cidade", "sidˈɐdʒi"}, /* the one before */
        {"médico", "mˈɛdʒiku"}, {"lâmpada", "lˈɐ̃pɐdɐ"}, /* the one before that */
        {"você", "vosˈe"},     {"árvore", "ˈɐʁvoɾi"},   /* written accents */
        {"de", "dʒi"},
    };
    check_words("pt-BR", brazilian, sizeof brazilian / sizeof brazilian[0]);

    check_exact("es-MX", NULL, "Tengo 21 años.", "tˈenɡo beintˈiuno ˈaɲos.");
    check_exact("it", "it/dict.tsv", "della", "dˈɛlla");
    check_exact("pt-BR", "pt_br/dict.tsv", "XX", "ˈvĩtʃi");
    check_exact("pt-PT", "pt_pt/dict.tsv", "XX", "ˈvĩtʃɨ");
    check_exact("fr", "fr/dict.tsv", "42", "kaʁˈɑ̃tdˈø");

    return finish_checks(library);
}
