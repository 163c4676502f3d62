/*
 * Provides Latin-1 lower-casing, a letter-or-digit test limited to the BMP, and a shared lexicon
 * reader. parse_word_ipa_lexicon first builds a temporary map that also records whether each kept
 * entry was written in lower case. This lets a later lower-case spelling replace an earlier one
 * that was not. It then clears the caller's map and moves only the IPA into it.
 */
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"

#include <utility>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/unicode_words.hpp"

namespace wexhollow_tts {

uint32_t lower_latin1(uint32_t cp) {
    // Example: U+00C9 becomes U+00E9. U+00D7 and everything from U+00DF up are returned unchanged.
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 0x20;
    return cp;
}

bool is_bmp_letter_or_digit(uint32_t cp) { return cp <= 0xFFFF && is_letter_or_decimal_digit(cp); }

namespace {

bool written_in_lower_case(std::string_view word) {
    std::string lowered;
    lowered.reserve(word.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len) utf8_append(lowered, lower_latin1(cp));
    // A word counts as lower case when folding changes nothing, so a word with no letters counts
    // too.
    return lowered == word;
}

}  // namespace

void parse_word_ipa_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon,
                            std::string (*key_of)(std::string_view), bool (*is_lower)(std::string_view)) {
    std::unordered_map<std::string, std::pair<std::string, bool>> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string word = trim_ascii_whitespace(std::string_view(line).substr(0, tab));
        std::string ipa = trim_ascii_whitespace(std::string_view(line).substr(tab + 1));
        std::string key = key_of(word);
        if (key.empty()) continue;
        const bool lower = is_lower ? is_lower(word) : written_in_lower_case(word);
        auto [at, inserted] = entries.try_emplace(std::move(key), std::move(ipa), lower);
        // Only a move from a non-lower to a lower spelling replaces: "Rio" then "rio" keeps the
        // second IPA, and a later "rio" changes nothing.
        if (!inserted && lower && !at->second.second) at->second = {std::move(ipa), true};
    }
    lexicon.clear();
    lexicon.reserve(entries.size());
    for (auto& [key, value] : entries) lexicon.emplace(key, std::move(value.first));
}

}  // namespace wexhollow_tts
