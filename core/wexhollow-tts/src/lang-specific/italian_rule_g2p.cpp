/*
 * Converts Italian text to IPA. The lexicon comes from text or a file, keyed by
 * normalize_italian_word. text_to_ipa can spell digit numbers first; walk_words then cuts the text
 * into spans of is_word_char characters and converts each one. Digit tokens are spelled and
 * converted recursively, and all other tokens go to italian_lookup_or_rules. That function tries
 * the whole key, then the hyphen pieces, then the small function-word table, then the letter
 * rules. italian_finish_stress applies the stress flags to each result.
 */
#include "wexhollow-tts/src/lang-specific/italian_rule_g2p.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/italian_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/italian_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

constexpr std::u32string_view kAccentedVowels = U"àèéìíîòóùú";
constexpr std::u32string_view kAccentedCapitals = U"ÀÈÉÌÍÎÒÓÙÚ";

// Word characters are ASCII letters and digits, the apostrophe, hyphen and underscore, U+2019, the
// listed accented vowels in either case, and the BMP letters and digits accepted by
// is_bmp_letter_or_digit.
bool is_word_char(uint32_t cp) {
    if (cp < 0x80) {
        return cp == '\'' || cp == '-' || cp == '_' || (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') ||
               (cp >= 'A' && cp <= 'Z');
    }
    if (cp == 0x2019) return true;
    const auto c = static_cast<char32_t>(cp);
    if (kAccentedVowels.find(c) != std::u32string_view::npos || kAccentedCapitals.find(c) != std::u32string_view::npos)
        return true;
    return is_bmp_letter_or_digit(cp);
}

std::unordered_map<std::string, std::string> read_lexicon_text(std::string text) {
    std::unordered_map<std::string, std::string> lexicon;
    std::istringstream in(std::move(text));
    parse_italian_lexicon(in, lexicon);
    return lexicon;
}

}  // namespace

bool dialect_is_italian(std::string_view id) { return dialect_in(id, {"it", "it-it", "italian"}); }

std::vector<std::string> italian_dialect_ids() { return unique_dialect_ids({"it", "it-IT", "it_it", "italian"}); }

ItalianRuleG2p::ItalianRuleG2p(std::string lexicon_text, ItalianRuleG2pFlags f)
    : flags(f), lexicon(read_lexicon_text(std::move(lexicon_text))) {}

ItalianRuleG2p::ItalianRuleG2p(const std::filesystem::path& lexicon_path, ItalianRuleG2pFlags f) : flags(f) {
    std::ifstream in(lexicon_path);
    // Any failure to open, a missing file included, gives this one message.
    if (!in) throw std::runtime_error("Italian G2P: cannot read lexicon " + lexicon_path.string());
    parse_italian_lexicon(in, lexicon);
}

std::string ItalianRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    // Numbers are spelled before words are cut; digits left over, such as runs of seven or more,
    // reach italian_word_to_ipa as digit tokens.
    if (flags.expand_cardinal_digits) text = expand_italian_cardinal_digits(text);
    return italian_convert_words(*this, text, trace);
}

void parse_italian_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon) {
    // Keys go through the same normalization as lookups, so case and curly apostrophes do not
    // prevent a match.
    parse_word_ipa_lexicon(in, lexicon, [](std::string_view word) { return normalize_italian_word(word); });
}

// Turns U+2019 into an ASCII apostrophe and lowercases Latin-1. It keeps only the apostrophe,
// hyphen, a to z and the listed accented vowels, and drops digits and other letters: "Dell’Arte"
// gives "dell'arte".
std::string normalize_italian_word(std::string_view word) {
    std::string key;
    key.reserve(word.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len) {
        if (cp == 0x2019) cp = '\'';
        cp = lower_latin1(cp);
        if (cp == '\'' || cp == '-' || (cp >= 'a' && cp <= 'z') ||
            kAccentedVowels.find(static_cast<char32_t>(cp)) != std::u32string_view::npos)
            utf8_append(key, cp);
    }
    return key;
}

bool italian_word_span(std::string_view text, size_t pos, size_t& end) {
    return word_span_at(text, pos, end, is_word_char);
}

std::string italian_convert_words(const ItalianRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace) {
    return walk_words(text, italian_word_span, [&](std::string_view token) {
        std::string ipa = italian_word_to_ipa(g2p, token);
        // One trace entry per token holds the raw token, its key and the result. The recursive
        // call for spelled numbers passes no trace, so number words add no entries of their own.
        if (trace) trace->push_back({std::string(token), normalize_italian_word(token), 2, ipa});
        return ipa;
    });
}

std::string italian_word_to_ipa(const ItalianRuleG2p& g2p, std::string_view token) {
    if (token.empty()) return {};
    if (g2p.flags.expand_cardinal_digits) {
        if (is_digit_token(token)) {
            const std::string words = italian_number_words(token);
            // Unchanged digits are returned as they are; converting them again would call this
            // function on the same token without end.
            if (words == token) return words;
            return italian_convert_words(g2p, words, nullptr);
        }
    } else if (is_digit_group_token(token)) {
        return std::string(token);
    }
    return italian_lookup_or_rules(g2p, token);
}

std::string italian_lookup_or_rules(const ItalianRuleG2p& g2p, std::string_view token) {
    const std::string key = normalize_italian_word(token);
    // A token with nothing kept by normalization, such as "_", gives nothing.
    if (key.empty()) return {};
    // Lexicon results keep their own stress positions (from_lexicon is true).
    if (auto it = g2p.lexicon.find(key); it != g2p.lexicon.end()) return italian_finish_stress(g2p, it->second, true);
    // A hyphenated key is looked up piece by piece. When lexicon_pieces_ipa gives no result, the
    // word falls through to the table and the letter rules.
    if (key.find('-') != std::string::npos) {
        const auto pieces = hyphen_pieces(key);
        if (pieces.empty()) return {};
        if (auto joined = lexicon_pieces_ipa(g2p.lexicon, pieces)) return italian_finish_stress(g2p, std::move(*joined), true);
    }
    const auto& table = italian_articulated_prepositions();
    // Table words are treated as not from the lexicon, so with vocoder_stress their marks are
    // moved like letter-rule output.
    if (auto it = table.find(key); it != table.end()) return italian_finish_stress(g2p, it->second, false);
    // The letter rules get the raw token and filter its letters themselves; they add stress only
    // when with_stress is set.
    return italian_finish_stress(g2p, italian_letter_rules(token, g2p.flags.with_stress), false);
}

// With stress off, every mark is erased. With vocoder_stress, output not from the lexicon has its
// mark moved by move_stress_to_vowel. Lexicon entries, and everything when vocoder_stress is off,
// are returned unchanged.
std::string italian_finish_stress(const ItalianRuleG2p& g2p, std::string ipa, bool from_lexicon) {
    if (!g2p.flags.with_stress) {
        erase_stress_marks(ipa);
        return ipa;
    }
    if (g2p.flags.vocoder_stress && !from_lexicon) return move_stress_to_vowel(std::move(ipa));
    return ipa;
}

const std::unordered_map<std::string, std::string>& italian_articulated_prepositions() {
    // Built once, on the first call. Its keys are normalized forms, and it is consulted only after
    // the lexicon, so a lexicon entry for the same word wins.
    static const std::unordered_map<std::string, std::string> table{
        {"e", "e"},       {"ed", "ed"},         {"o", "o"},          {"a", "a"},         {"i", "i"},
        {"il", "il"},     {"lo", "lo"},         {"la", "la"},        {"le", "le"},       {"gli", "ʎi"},
        {"un", "un"},     {"uno", "ˈuno"},      {"una", "ˈuna"},     {"di", "di"},       {"da", "da"},
        {"in", "in"},     {"su", "su"},         {"per", "per"},      {"tra", "tra"},     {"fra", "fra"},
        {"del", "del"},   {"della", "ˈdɛlla"},  {"delle", "ˈdɛlle"}, {"dei", "ˈdei"},    {"degli", "ˈdeʎʎi"},
        {"al", "al"},     {"allo", "ˈallo"},    {"alla", "ˈalla"},   {"ai", "ai"},       {"agli", "ˈaʎʎi"},
        {"alle", "ˈalle"}, {"nel", "nel"},      {"nello", "ˈnɛllo"}, {"nella", "ˈnɛlla"}, {"nell", "nɛll"},
        {"sul", "sul"},   {"sullo", "ˈsullo"},  {"sulla", "ˈsulla"}, {"col", "kol"},     {"coi", "ˈkoi"},
        {"ci", "t͡ʃi"},    {"vi", "vi"},         {"si", "si"},        {"ti", "ti"},       {"mi", "mi"},
        {"non", "non"},   {"che", "ke"}};
    return table;
}

}  // namespace wexhollow_tts
