#pragma once
// Reading a diacritized Arabic word: its lexicon key, the default fatha of a
// bare consonant, and the letter-to-sound rules of Modern Standard Arabic with
// the definite article's assimilation before a sun letter. Also the table that
// turns the diacritizer's label names into marks.
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wexhollow_tts {

struct ArabicCluster {
    char32_t letter = 0;
    std::u32string marks;  // in text order
};

// Without U+064B to U+065F, U+0670 and every other nonspacing mark of
// U+0600 to U+06FF; the tatweel stays.
std::u32string strip_arabic_diacritics(std::u32string_view text);
// The word in NFC (so that U+0627 U+0654 meets U+0623), stripped of its marks.
std::string arabic_lexicon_key(std::string_view word);
// NFC, each default-fatha consonant without a vowel or shadda given a fatha, NFC.
std::string normalize_vocalized_arabic(std::string_view vocalized);
// The plain word (or, when empty, the vocalized one) decides the article.
std::string vocalized_arabic_to_ipa(std::string_view vocalized, std::string_view plain);

std::u32string nfc_u32(std::u32string_view text);
std::vector<ArabicCluster> split_arabic_clusters(std::u32string_view text);
std::string cluster_vowel_ipa(std::u32string_view marks);
std::string arabic_consonant_ipa(char32_t letter);
std::string clusters_to_ipa(std::u32string_view text);
bool is_arabic_mark(char32_t cp);
bool is_arabic_letter(char32_t cp);
// The 14 sun letters, built at program start.
const std::unordered_set<char32_t>& sun_letters();

// Label name to the marks written after the letter; 16 rows.
std::unordered_map<std::string, std::string> build_arabic_diacritic_labels();

// Words as written (no normalisation) to the first token of their
// pronunciation; the first line of a word wins.
std::unordered_map<std::string, std::string> parse_arabic_lexicon(std::istream& in);

}  // namespace wexhollow_tts
