/* Italian, Spanish, Portuguese and French text to IPA through the C interface, as an
 * outside C program does it: converters built from the build's lexicons and
 * from lexicons held in memory, a sentence each, everything freed. */
#include "wexhollow-c-api/g2p_c_calls.h"

int main(void) {
    void* library = load_g2p_calls();
    if (!library) return 1;

    const struct {
        const char* language;
        const char* sentence;
    } lines[] = {{"it", "Buongiorno, il mugnaio mi deve dodici grossi."},
                 {"es-MX", "Buenos días, el molinero me debe doce monedas."},
                 {"pt-BR", "Bom dia, o moleiro me deve doze moedas."},
                 {"pt-PT", "Bom dia, o moleiro deve-me doze moedas."},
                 {"fr", "Bonjour, le meunier me doit douze pièces."}};
    const option_t options[] = {{"g2p_root", WEXHOLLOW_G2P_ROOT}};
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i)
        check_some_ipa(lines[i].language, options, 1, lines[i].sentence);

    check_exact("es-MX", NULL, "Tengo 21 años.", "tˈenɡo beintˈiuno ˈaɲos.");
    check_exact("it", "it/dict.tsv", "della", "dˈɛlla");
    check_exact("pt-BR", "pt_br/dict.tsv", "XX", "ˈvĩtʃi");
    check_exact("pt-PT", "pt_pt/dict.tsv", "XX", "ˈvĩtʃɨ");
    check_exact("fr", "fr/dict.tsv", "42", "kaʁˈɑ̃tdˈø");

    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    dlclose(library);
    return failures ? 1 : 0;
}
