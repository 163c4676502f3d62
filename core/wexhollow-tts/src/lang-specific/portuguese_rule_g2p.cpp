/*
 * Builds the Portuguese converter and runs text through it word by word. A PortugueseRuleG2p holds
 * the dialect choice, the flags and a lexicon parsed once at construction and keyed by
 * portuguese_word_key. text_to_ipa optionally spells digits, then portuguese_convert_words cuts
 * words with is_word_char and passes each to portuguese_word_to_ipa. That function settles digit
 * tokens and gives the rest to portuguese_lookup_or_rules, which tries sources in a fixed order,
 * and each of its results passes through portuguese_finish_stress for the stress and syllable-dot
 * flags.
 */
#include "wexhollow-tts/src/lang-specific/portuguese_rule_g2p.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_fixed_words.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_roman_numerals.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

// Word characters are ASCII letters and digits, hyphen, apostrophe and underscore, U+2019,
// whatever is_bmp_letter_or_digit accepts, and the Portuguese accented letters.
bool is_word_char(uint32_t cp) {
    if (cp < 0x80) {
        return cp == '-' || cp == '\'' || cp == '_' || (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') ||
               (cp >= 'A' && cp <= 'Z');
    }
    if (cp == 0x2019 || is_bmp_letter_or_digit(cp)) return true;
    // The Portuguese letters also where the Unicode classes say no.
    static constexpr std::u32string_view kLetters = U"àáâãçéêíóôõúüý";
    return kLetters.find(static_cast<char32_t>(lower_latin1(cp))) != std::u32string_view::npos;
}

// Lexicon text held in memory goes through the same reader as a lexicon file.
std::unordered_map<std::string, std::string> read_lexicon_text(std::string text) {
    std::unordered_map<std::string, std::string> lexicon;
    std::istringstream in(std::move(text));
    parse_portuguese_lexicon(in, lexicon);
    return lexicon;
}

}  // namespace

bool dialect_is_brazilian_portuguese(std::string_view id) {
    return dialect_in(id, {"pt-br", "brazil", "brazilian-portuguese", "brazilianportuguese", "portuguese-brazil"});
}

bool dialect_is_european_portuguese(std::string_view id) {
    return dialect_in(id, {"pt-pt", "portugal", "european-portuguese", "europeanportuguese"});
}

std::vector<std::string> portuguese_dialect_ids() {
    return unique_dialect_ids({"pt-PT", "pt_PT", "portugal", "european-portuguese", "europeanportuguese", "pt-BR",
                               "pt_BR", "brazil", "brazilian-portuguese", "brazilianportuguese",
                               "portuguese-brazil"});
}

PortugueseRuleG2p::PortugueseRuleG2p(std::string lexicon_text, bool is_european, PortugueseRuleG2pFlags f)
    : european(is_european),
      dialect(is_european ? "pt-PT" : "pt-BR"),
      flags(f),
      lexicon(read_lexicon_text(std::move(lexicon_text))) {}

PortugueseRuleG2p::PortugueseRuleG2p(const std::filesystem::path& lexicon_path, bool is_european,
                                     PortugueseRuleG2pFlags f)
    : european(is_european), dialect(is_european ? "pt-PT" : "pt-BR"), flags(f) {
    std::ifstream in(lexicon_path);
    if (!in) throw std::runtime_error("Portuguese G2P: cannot read lexicon " + lexicon_path.string());
    parse_portuguese_lexicon(in, lexicon);
}

// Digits are spelled before the text is cut into words, so the number words are then looked up
// like any other word.
std::string PortugueseRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    if (flags.expand_cardinal_digits) text = expand_portuguese_cardinal_digits(text, european);
    return portuguese_convert_words(*this, text, trace);
}

void parse_portuguese_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon) {
    parse_word_ipa_lexicon(in, lexicon, [](std::string_view word) { return portuguese_word_key(word); });
}

bool portuguese_word_span(std::string_view text, size_t pos, size_t& end) {
    return word_span_at(text, pos, end, is_word_char);
}

std::string portuguese_convert_words(const PortugueseRuleG2p& g2p, std::string_view text,
                                     std::vector<G2pWordTrace>* trace) {
    // A trace entry keeps the raw word, its key and the final IPA; a null trace records nothing.
    return walk_words(text, portuguese_word_span, [&](std::string_view word) {
        std::string ipa = portuguese_word_to_ipa(g2p, word);
        if (trace) trace->push_back({std::string(word), portuguese_word_key(word), 2, ipa});
        return ipa;
    });
}

std::string portuguese_word_to_ipa(const PortugueseRuleG2p& g2p, std::string_view raw) {
    const std::string word = trim_ascii_whitespace(raw);
    if (word.empty()) return {};
    // With expansion on, a digit token becomes number words that are converted again without a
    // trace, and spelling that returns the token unchanged, as for more than six digits, keeps the
    // digits. With expansion off, digit-group tokens pass through as written.
    if (g2p.flags.expand_cardinal_digits) {
        if (is_digit_token(word)) {
            const std::string words = portuguese_number_words(word, g2p.european);
            if (words == word) return word;
            return portuguese_convert_words(g2p, words, nullptr);
        }
    } else if (is_digit_group_token(word)) {
        return word;
    }
    return portuguese_lookup_or_rules(g2p, word);
}

// Order matters: a key that parses as a tabled Roman numeral is read as that number before the
// lexicon is tried. Then come the whole key in the lexicon, its hyphen pieces through
// lexicon_pieces_ipa, the dialect's function words and last the letter rules. Only function words
// and rule output for words outside the exception table let vocoder stress move the mark.
std::string portuguese_lookup_or_rules(const PortugueseRuleG2p& g2p, std::string_view word) {
    const std::string key = portuguese_word_key(word);
    if (key.empty()) return {};
    if (auto roman = portuguese_roman_numeral_ipa(key, g2p.european))
        return portuguese_finish_stress(g2p, std::move(*roman), true);
    if (auto it = g2p.lexicon.find(key); it != g2p.lexicon.end()) return portuguese_finish_stress(g2p, it->second, true);
    if (key.find('-') != std::string::npos) {
        const auto pieces = hyphen_pieces(key);
        // No pieces means empty IPA, with none of the later sources tried.
        if (pieces.empty()) return {};
        if (auto joined = lexicon_pieces_ipa(g2p.lexicon, pieces))
            return portuguese_finish_stress(g2p, std::move(*joined), true);
    }
    const auto& contractions = g2p.european ? portuguese_function_words_pt() : portuguese_function_words_br();
    if (auto it = contractions.find(key); it != contractions.end())
        return portuguese_finish_stress(g2p, it->second, false);
    // The letter rules get the trimmed raw word and filter its letters themselves; exception words
    // skip the final esh and keep their stress position.
    std::string ipa = portuguese_letter_rules(trim_ascii_whitespace(word), g2p.european, g2p.flags.with_stress);
    const bool exception = portuguese_exception_words().count(key) != 0;
    if (g2p.european && g2p.flags.apply_pt_pt_final_esh && !exception) ipa = apply_pt_pt_final_esh(std::move(ipa), key);
    return portuguese_finish_stress(g2p, std::move(ipa), exception);
}

// keep_stress_position leaves marks where the source put them; otherwise move_stress_to_vowel
// moves them when vocoder_stress is on. Stress off erases all marks, and syllable dots are erased
// unless keep_syllable_dots is set.
std::string portuguese_finish_stress(const PortugueseRuleG2p& g2p, std::string ipa, bool keep_stress_position) {
    if (g2p.flags.with_stress) {
        if (g2p.flags.vocoder_stress && !keep_stress_position) ipa = move_stress_to_vowel(std::move(ipa));
    } else {
        erase_stress_marks(ipa);
    }
    if (!g2p.flags.keep_syllable_dots) erase_all_occurrences(ipa, ".");
    return ipa;
}

}  // namespace wexhollow_tts
