/*
 * Converts Spanish text to IPA word by word, with no lexicon. text_to_ipa can spell digits first;
 * spanish_convert_words then walks the words and sends each one to spanish_word_to_ipa, adding a
 * trace entry when a trace vector is given. A word is handled in one of three ways: as a number
 * re-converted from its spelled words, as one of the fixed x-words, or as filtered lowercase
 * letters cut into syllables, with each syllable mapped by the dialect and the stressed one
 * marked. The fixed path and the rule path both end with the same dialect steps: optional
 * narrowing of b d ɡ between vowels, then final-s aspiration.
 */
#include "wexhollow-tts/src/lang-specific/spanish_rule_g2p.hpp"

#include <array>
#include <utility>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_syllables.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_unicode_tables.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

// The keys are lowercase forms with accents removed and are compared exactly. The values already
// carry a primary stress mark, which finish_spanish_fixed_ipa keeps, moves or removes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kXWords{{
    {"mexico", "ˈmexiko"},
    {"mejico", "ˈmexiko"},
    {"oaxaca", "waˈxaka"},
    {"texas", "ˈtekas"},
    {"ximena", "xiˈmena"},
    {"xavier", "xaˈbjeɾ"},
}};

// Only these characters reach the syllable rules. Digits, punctuation and other characters inside
// a word are dropped when the letters are collected.
bool is_spanish_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           std::u32string_view(U"ÁÉÍÑÓÚÜáéíñóúü").find(c) != std::u32string_view::npos;
}

bool is_plain_vowel(char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u'; }

// A run of word characters; no apostrophe rule, unlike the other converters.
bool spanish_word_span(std::string_view text, size_t pos, size_t& end) {
    uint32_t cp = 0;
    size_t len = 0;
    // The span grows over word characters and stops at the first character that is not a word
    // character, or where decoding fails. It returns false when the character at pos is not a word
    // character.
    end = pos;
    while (utf8_decode(text, end, cp, len) && is_unicode_word_char(cp)) end += len;
    return end > pos;
}

}  // namespace

SpanishRuleG2p::SpanishRuleG2p(SpanishDialect d, bool stress, bool expand)
    : dialect(std::move(d)), with_stress(stress), expand_cardinal_digits(expand) {}

// Digits are expanded before the walk, so spelled-out numbers are split into words like any other
// text.
std::string SpanishRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    if (expand_cardinal_digits) text = expand_spanish_cardinal_digits(text);
    return spanish_convert_words(*this, text, trace);
}

std::string spanish_convert_words(const SpanishRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace) {
    return walk_words(text, is_unicode_space, spanish_word_span, [&](std::string_view word) {
        std::string ipa = spanish_word_to_ipa(g2p, word);
        // Each entry stores the raw word, its lowercased form with accents removed, and the IPA
        // that was produced.
        if (trace) trace->push_back({std::string(word), fold_lower_strip_accents(word), 2, ipa});
        return ipa;
    });
}

std::string spanish_word_to_ipa(const SpanishRuleG2p& g2p, std::string_view raw) {
    const std::string word = trim_ascii_whitespace(raw);
    if (word.empty()) return {};
    // A digit token passes through as digits when expansion is off, or when spanish_number_words
    // leaves it unchanged, for example with seven or more digits. Otherwise the spelled words are
    // converted without a trace. They contain no digits, so the recursion goes only one level
    // deep.
    if (is_digit_token(word)) {
        if (!g2p.expand_cardinal_digits) return word;
        const std::string words = spanish_number_words(word);
        if (words == word) return word;
        return spanish_convert_words(g2p, words, nullptr);
    }
    // Lookup uses the folded form, so "México" and "MEXICO" both match "mexico" and skip the
    // syllable rules.
    if (const auto fixed = lookup_spanish_x_word(fold_lower_strip_accents(word)))
        return finish_spanish_fixed_ipa(*fixed, g2p.dialect, g2p.with_stress);
    std::u32string letters;
    // Letters are lowercased but keep their accents, because syllable splitting and stress
    // placement read á é í ó ú and ü.
    for (char32_t c : utf8_to_u32(word))
        if (is_spanish_letter(c)) letters += lower_spanish_letter(c);
    if (letters.empty()) return {};
    const std::vector<std::u32string> syllables = spanish_syllables_of(letters);
    // When stress is off, stressed equals the syllable count. No index in the loop can match it,
    // so no mark is written.
    const size_t stressed = g2p.with_stress ? spanish_stressed_syllable(letters) : syllables.size();
    std::string ipa;
    size_t offset = 0;
    for (size_t i = 0; i < syllables.size(); ++i) {
        // offset counts the letters in earlier syllables. This lets the x rule tell whether it is
        // at the start of the word.
        std::string part = spanish_syllable_rules(syllables[i], g2p.dialect, offset);
        if (i == stressed) part = mark_spanish_stress(std::move(part));
        ipa += part;
        offset += syllables[i].size();
    }
    // Narrowing runs on the whole word, so a b, d or ɡ whose neighbouring vowels sit in different
    // syllables is also narrowed.
    if (g2p.dialect.narrow_obstruents) ipa = narrow_spanish_obstruents(ipa);
    return aspirate_final_s(std::move(ipa), g2p.dialect.s_aspiration);
}

std::optional<std::string_view> lookup_spanish_x_word(std::string_view folded) {
    for (const auto& [word, ipa] : kXWords)
        if (word == folded) return ipa;
    return std::nullopt;
}

// Stored stress is kept where it stands unless it is missing or comes first. Then it is placed
// again before the first vowel: "ˈmexiko" becomes "mˈexiko", while "waˈxaka" is kept as it is.
// When stress is off, every mark is removed.
std::string finish_spanish_fixed_ipa(std::string_view stored, const SpanishDialect& dialect, bool with_stress) {
    std::string ipa(stored);
    if (with_stress) {
        if (ipa.find(kPrimaryStress) == std::string::npos || ipa.rfind(kPrimaryStress, 0) == 0)
            ipa = mark_spanish_stress(std::move(ipa));
    } else {
        erase_all_occurrences(ipa, kPrimaryStress);
    }
    if (dialect.narrow_obstruents) ipa = narrow_spanish_obstruents(ipa);
    return aspirate_final_s(std::move(ipa), dialect.s_aspiration);
}

// The loop repeats until a whole pass changes nothing. Only plain a e i o u count as neighbours,
// and only the IPA ɡ (U+0261) that the syllable rules write is matched. Any other symbol next to
// the consonant, such as a stress mark, blocks the change: "abˈo" keeps its b.
std::string narrow_spanish_obstruents(std::string_view ipa) {
    std::u32string cps = utf8_to_u32(ipa);
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 1; i + 1 < cps.size(); ++i) {
            if (!is_plain_vowel(cps[i - 1]) || !is_plain_vowel(cps[i + 1])) continue;
            char32_t soft = 0;
            if (cps[i] == U'b') soft = U'β';
            else if (cps[i] == U'd') soft = U'ð';
            else if (cps[i] == U'ɡ') soft = U'ɣ';
            if (soft) {
                cps[i] = soft;
                changed = true;
            }
        }
    }
    return u32_to_utf8(cps);
}

// This only runs when s_aspiration is nonzero. The check is on the last byte, and an s after k is
// kept, so the "ks" of x stays. Example: "ˈtekas" becomes "ˈtekah".
std::string aspirate_final_s(std::string ipa, int s_aspiration) {
    if (s_aspiration == 0 || ipa.empty()) return ipa;
    if (ipa.back() == 's' && !(ipa.size() >= 2 && ipa[ipa.size() - 2] == 'k')) ipa.back() = 'h';
    return ipa;
}

// The letter makes a round trip through UTF-8 and the lowercase table. If the mapping comes back
// empty, the original letter is kept. If it yields several code points, only the first one is
// used.
char32_t lower_spanish_letter(char32_t c) {
    const std::u32string lowered = utf8_to_u32(lowercase_utf8(u32_to_utf8(std::u32string(1, c))));
    return lowered.empty() ? c : lowered[0];
}

}  // namespace wexhollow_tts
