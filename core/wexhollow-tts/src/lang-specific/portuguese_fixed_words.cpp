/*
 * Builds the Portuguese lookup key and holds the small fixed-word tables. Each table is a
 * function-local static, built on the first call and returned by reference, so every caller shares
 * one instance. All table words are lower case and made only of characters portuguese_word_key
 * keeps, so a key made from a token can match them.
 */
#include "wexhollow-tts/src/lang-specific/portuguese_fixed_words.hpp"

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"

namespace wexhollow_tts {

std::string portuguese_word_key(std::string_view token) {
    static constexpr std::u32string_view kLetters = U"àáâãçéêíóôõúüý";
    std::string key;
    key.reserve(token.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(token, pos, cp, len); pos += len) {
        // The typographic apostrophe becomes ASCII "'" before filtering, so both spellings give
        // one key.
        if (cp == 0x2019) cp = '\'';
        // Lowering first lets capital accented letters pass the kLetters test: "Não" keys as
        // "não". Letters outside Latin-1 are not lowered and are dropped.
        cp = lower_latin1(cp);
        // Digits, blanks and any punctuation except "'" and "-" are dropped, so a token made only
        // of these gives an empty key.
        if ((cp >= 'a' && cp <= 'z') || cp == '\'' || cp == '-' ||
            kLetters.find(static_cast<char32_t>(cp)) != std::u32string_view::npos)
            utf8_append(key, cp);
    }
    return key;
}

const PortugueseWordTable& portuguese_function_words_br() {
    // Brazilian readings: unstressed final vowels raise, as "de" to dʒɪ, and final s stays s.
    static const PortugueseWordTable table{
        {"a", "ɐ"},         {"o", "u"},         {"os", "ʊs"},       {"as", "ɐs"},       {"e", "i"},
        {"ou", "ow"},       {"em", "ɐ̃j̃"},       {"no", "nʊ"},       {"na", "nɐ"},       {"nos", "nʊs"},
        {"nas", "nɐs"},     {"de", "dʒɪ"},      {"do", "dʊ"},       {"da", "dɐ"},       {"dos", "dʊs"},
        {"das", "dɐs"},     {"dum", "dũ"},      {"duma", "ˈdumɐ"},  {"num", "nũ"},      {"numa", "ˈnumɐ"},
        {"pelo", "ˈpɛlʊ"},  {"pela", "ˈpɛlɐ"},  {"pelos", "ˈpɛlʊs"}, {"pelas", "ˈpɛlɐs"}, {"com", "kõ"},
        {"sem", "sɐ̃j̃"},     {"por", "poɾ"},     {"para", "ˈpaɾɐ"},  {"que", "ki"},      {"não", "ˈnɐ̃w̃"},
        {"um", "ũ"},        {"uma", "ˈumɐ"},    {"uns", "ũs"},      {"umas", "ˈumɐs"},  {"ao", "aw"},
        {"aos", "awʃ"},     {"à", "a"},         {"às", "ɐʃ"}};
    return table;
}

const PortugueseWordTable& portuguese_function_words_pt() {
    // European readings: final s is ʃ and unstressed e is ɨ, as "de" to dɨ.
    static const PortugueseWordTable table{
        {"a", "ɐ"},         {"o", "u"},         {"os", "uʃ"},       {"as", "ɐʃ"},       {"e", "ɨ"},
        {"ou", "ow"},       {"em", "ɐ̃j̃"},       {"no", "nu"},       {"na", "nɐ"},       {"nos", "nuʃ"},
        {"nas", "nɐʃ"},     {"de", "dɨ"},       {"do", "du"},       {"da", "dɐ"},       {"dos", "duʃ"},
        {"das", "dɐʃ"},     {"dum", "dũ"},      {"duma", "ˈdumɐ"},  {"num", "nũ"},      {"numa", "ˈnumɐ"},
        {"pelo", "ˈpɛlu"},  {"pela", "ˈpɛlɐ"},  {"pelos", "ˈpɛluʃ"}, {"pelas", "ˈpɛlɐʃ"}, {"com", "kõ"},
        {"sem", "sɐ̃j̃"},     {"por", "puɾ"},     {"para", "ˈpɐɾɐ"},  {"que", "kɨ"},      {"não", "ˈnɐ̃w̃"},
        {"um", "ũ"},        {"uma", "ˈumɐ"},    {"uns", "ũʃ"},      {"umas", "ˈumɐʃ"},  {"ao", "aw"},
        {"aos", "awʃ"},     {"à", "a"},         {"às", "aʃ"}};
    return table;
}

const PortugueseWordTable& portuguese_exception_words() {
    static const PortugueseWordTable table{{"escola", "ɪskˈɔlɐ"}, {"piscina", "piʃˈkinɐ"}, {"descer", "dɪʃˈseɾ"}};
    return table;
}

const PortugueseWordTable& portuguese_ks_words() {
    static const PortugueseWordTable table{{"táxi", "ˈtaksi"},
                                           {"taxi", "ˈtaksi"},
                                           {"máximo", "ˈmaksimu"},
                                           {"fênix", "ˈfɛniks"},
                                           {"fénix", "ˈfɛniks"}};
    return table;
}

const std::unordered_set<std::string>& portuguese_esh_exempt_words() {
    static const std::unordered_set<std::string> words{"anís",  "bônus",   "cais",      "caos", "cosmos",
                                                       "francês", "fénix", "inglês",    "lápis", "mês",
                                                       "país",  "português", "três",    "tórax", "vírus"};
    return words;
}

}  // namespace wexhollow_tts
