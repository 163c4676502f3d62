/*
 * Decides and applies French liaison between two adjacent words. french_choose_pos tags a word
 * from the part-of-speech lists, french_next_pos_state gives the tag that serves as the previous
 * tag for the next word, and french_liaison_class rates the pair as required, optional or none.
 * apply_french_liaison then either denasalises the left word's final vowel, appends a linking
 * consonant derived from its spelling, or returns the left IPA unchanged. Stress marks are
 * stripped before every IPA test, but returned IPA keeps them.
 */
#include "wexhollow-tts/src/lang-specific/french_liaison.hpp"

#include <string>
#include <unordered_map>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/french_text.hpp"

namespace wexhollow_tts {
namespace {

// A right word starts with a vowel when its first code point is in kOnsetVowels, or is a glide
// followed by one of kGlideVowels.
constexpr std::u32string_view kOnsetVowels = U"aeiouyøœɑɔəɛɜɪɶʊ";
constexpr std::u32string_view kGlideVowels = U"aeiouyøœɑɔəɛɜɪʊ";
constexpr std::u32string_view kGlides = U"jwɥ";
constexpr std::u32string_view kFinalConsonants = U"bcdfhjklmnpqrstvwzçŋɟɡɥɲʁʃʒ";

bool in(std::u32string_view set, uint32_t cp) { return set.find(static_cast<char32_t>(cp)) != std::u32string_view::npos; }

bool is_tag(const std::optional<std::string>& tag, std::string_view name) { return tag && *tag == name; }

// The lexicon key without its apostrophes.
std::string french_liaison_letters(std::string_view word) {
    std::string out = french_normalize_word(word);
    std::erase(out, '\'');
    return out;
}

}  // namespace

// Used for untagged words, so "les" before a noun still links even when no DET list is loaded.
const std::unordered_set<std::string>& french_plural_determiners() {
    static const std::unordered_set<std::string> words = {"les",  "des",   "ces",      "mes",       "tes",
                                                          "ses",  "nos",   "vos",      "leurs",     "aux",
                                                          "quelques", "plusieurs", "certains", "certaines"};
    return words;
}

// Liaison is blocked before these; only ASCII capitals are folded, so "HÂTE" would not match.
const std::unordered_set<std::string>& french_h_aspire_words() {
    static const std::unordered_set<std::string> words = {
        "hareng", "harpagon", "harpe",   "hargneux",  "hargneusement", "hautain",   "haut",    "hâte",  "haïr",
        "haï",    "haïe",     "haïes",   "haïs",      "héros",         "héroïne",   "hérisson", "hérésie",
        "hiérarchie", "hollande", "honte", "honteux", "huit",          "huitième",  "humble",  "humour", "hurler",
        "hutte"};
    return words;
}

// Order matters: candidates come out in this order and french_choose_pos falls back to the first,
// so a form listed as both DET and NOUN becomes DET.
const std::vector<std::string>& french_pos_tags() {
    static const std::vector<std::string> tags = {"DET", "PRON", "PREP", "CONJ", "ADJ", "ADV", "VERB", "NOUN"};
    return tags;
}

FrenchLiaisonClass french_liaison_class(const std::optional<std::string>& left_tag,
                                        const std::optional<std::string>& right_tag, std::string_view left_word,
                                        bool liaison_optional) {
    using C = FrenchLiaisonClass;
    const std::string w = ascii_lower(left_word);
    const C optional = liaison_optional ? C::Optional : C::None;
    // Rules are checked in order; a rule that yields optional gives None unless liaison_optional
    // is set. Example: DET then ADV with liaison_optional false gives None.
    if (is_tag(left_tag, "CONJ") && w == "et") return C::Required;
    // An untagged left word links only as a plural determiner before a tagged NOUN or ADJ.
    if (!left_tag) {
        const bool plural = french_plural_determiners().count(w) != 0;
        return plural && (is_tag(right_tag, "NOUN") || is_tag(right_tag, "ADJ")) ? C::Required : C::None;
    }
    const std::string& l = *left_tag;
    // With an untagged right word, a left PRON or DET still forces liaison.
    if (!right_tag) return l == "PRON" || l == "DET" ? C::Required : C::None;
    const std::string& r = *right_tag;
    if (l == "PRON" && (r == "VERB" || r == "NOUN")) return C::Required;
    if (l == "DET" && (r == "NOUN" || r == "ADJ")) return C::Required;
    if (l == "DET" && r == "ADV") return optional;
    if (l == "PREP") return optional;
    if (l == "ADJ" && r == "NOUN") return optional;
    return C::None;
}

std::vector<std::string> french_pos_candidates(std::string_view word, const FrenchPosForms& pos_forms) {
    std::vector<std::string> candidates;
    // With no lists loaded, no word is ever tagged, and french_liaison_class falls back to its
    // untagged rules.
    if (pos_forms.empty()) return candidates;
    const std::string lower = french_lower_word(word);
    for (const std::string& tag : french_pos_tags()) {
        const auto it = pos_forms.find(tag);
        if (it != pos_forms.end() && it->second.count(lower) != 0) candidates.push_back(tag);
    }
    return candidates;
}

std::optional<std::string> french_choose_pos(std::string_view word, const FrenchPosForms& pos_forms,
                                             const std::optional<std::string>& previous_tag) {
    const std::vector<std::string> candidates = french_pos_candidates(word, pos_forms);
    if (candidates.empty()) return std::nullopt;
    if (candidates.size() == 1) return candidates.front();
    const auto has = [&](std::string_view tag) {
        for (const std::string& c : candidates) {
            if (c == tag) return true;
        }
        return false;
    };
    // Example: a form listed under NOUN and VERB becomes VERB after a PRON, and a NOUN/ADJ form
    // becomes ADJ after a DET.
    if (is_tag(previous_tag, "DET")) {
        if (has("ADJ")) return std::string("ADJ");
        if (has("NOUN")) return std::string("NOUN");
    }
    if (is_tag(previous_tag, "PRON") && has("VERB")) return std::string("VERB");
    return candidates.front();
}

std::optional<std::string> french_next_pos_state(std::string_view word, const FrenchPosForms& pos_forms,
                                                 const std::optional<std::string>& tag) {
    // A tagged word keeps its tag; an untagged one still counts as DET for the next word when it
    // is a plural determiner or appears in the DET list.
    if (tag) return tag;
    const std::string lower = ascii_lower(word);
    if (french_plural_determiners().count(lower) != 0) return std::string("DET");
    const auto det = pos_forms.find("DET");
    if (det != pos_forms.end() && det->second.count(lower) != 0) return std::string("DET");
    return std::nullopt;
}

bool french_ipa_starts_with_vowel(std::string_view ipa) {
    const std::string bare = french_strip_stress(ipa);
    uint32_t cp = 0;
    size_t len = 0;
    // Empty or undecodable IPA counts as not starting with a vowel.
    if (!utf8_decode(bare, 0, cp, len)) return false;
    if (in(kOnsetVowels, cp)) return true;
    if (!in(kGlides, cp)) return false;
    uint32_t next = 0;
    size_t next_len = 0;
    return utf8_decode(bare, len, next, next_len) && in(kGlideVowels, next);
}

bool french_ipa_ends_with_consonant(std::string_view ipa) {
    const std::string bare = french_strip_stress(ipa);
    const std::optional<uint32_t> last = codepoint_before(bare, bare.size());
    // 0x303 is the combining tilde, so a nasal vowel such as "ɔ̃" ends the word as a vowel even
    // though its base letter is checked no further.
    if (!last || *last == 0x303) return false;
    return in(kFinalConsonants, *last);
}

std::string replace_first(std::string text, std::string_view pattern, std::string_view replacement) {
    const size_t at = text.find(pattern);
    // Only the first occurrence changes; text without the pattern comes back unchanged.
    if (at != std::string::npos) text.replace(at, pattern.size(), replacement);
    return text;
}

std::optional<std::string> french_nasal_liaison(std::string_view left_word, std::string_view left_ipa) {
    struct Row {
        std::string_view word, nasal, oral;
    };
    static constexpr Row rows[] = {{"mon", "ɔ̃", "ɔn"},   {"ton", "ɔ̃", "ɔn"},    {"son", "ɔ̃", "ɔn"},
                                   {"bon", "ɔ̃", "ɔn"},   {"un", "œ̃", "œn"},     {"aucun", "œ̃", "œn"},
                                   {"aucune", "œ̃", "œn"}, {"en", "ɑ̃", "ɑn"}};
    const std::string word = ascii_lower(left_word);
    const std::string bare = french_strip_stress(left_ipa);
    for (const Row& row : rows) {
        // Example: "mon" with "mɔ̃" matches the first row and gives "mɔn". The original IPA is
        // edited, so its stress marks survive.
        if (row.word == word && bare.ends_with(row.nasal)) return replace_first(std::string(left_ipa), row.nasal, row.oral);
    }
    return std::nullopt;
}

std::optional<std::string> french_liaison_consonant(std::string_view left_word) {
    static const std::unordered_map<char, std::string> consonants = {
        {'s', "z"}, {'x', "z"}, {'z', "z"}, {'d', "t"}, {'t', "t"}, {'n', "n"}, {'r', "ʁ"},
        {'l', "l"}, {'f', "v"}, {'c', "k"}, {'p', "p"}, {'g', "ɡ"}, {'m', "m"}, {'b', "b"}};
    std::string letters = french_liaison_letters(left_word);
    if (letters.empty()) return std::nullopt;
    // Endings "ent" and "ont" link with t, as "sont" gives "t".
    if (letters.size() > 2 && (letters.ends_with("ent") || letters.ends_with("ont"))) return std::string("t");
    // A final e is skipped to reach the consonant before it: "grande" links through d, giving "t".
    if (letters.size() > 1 && letters.back() == 'e') letters.pop_back();
    const auto it = consonants.find(letters.back());
    if (it == consonants.end()) return std::nullopt;
    return it->second;
}

std::string apply_french_liaison(const std::string& left_ipa, std::string_view right_ipa, std::string_view left_word,
                                 std::string_view right_word, FrenchLiaisonClass liaison_class) {
    if (liaison_class == FrenchLiaisonClass::None) return left_ipa;
    if (trim_ascii_whitespace(left_ipa).empty()) return left_ipa;
    if (french_h_aspire_words().count(ascii_lower(right_word)) != 0) return left_ipa;
    if (!french_ipa_starts_with_vowel(right_ipa)) return left_ipa;
    // Denasalisation comes before the final-consonant test, since a nasal vowel ends in the tilde,
    // not a consonant.
    if (std::optional<std::string> denasalised = french_nasal_liaison(left_word, left_ipa)) return *denasalised;
    // A left word already ending in a consonant sound needs nothing added.
    if (french_ipa_ends_with_consonant(left_ipa)) return left_ipa;
    const std::optional<std::string> consonant = french_liaison_consonant(left_word);
    if (!consonant) return left_ipa;
    std::string_view trimmed = left_ipa;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    // Trailing spaces and tabs are ignored here, so a reading that already ends in the linking
    // consonant is not doubled. Example: "les" as "le" before "amis" appends z, giving "lez".
    if (trimmed.ends_with(*consonant)) return left_ipa;
    return left_ipa + *consonant;
}

}  // namespace wexhollow_tts
