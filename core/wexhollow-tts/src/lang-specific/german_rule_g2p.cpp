/*
 * Runs the German converter. text_to_ipa may first spell digit runs as words; walk_words then cuts
 * the text at ASCII whitespace and German word characters and hands each token to
 * german_word_to_ipa. A token is looked up in the lexicon by its key, with ß and ss swapped as a
 * second try. A token the lexicon lacks is read by german_letter_rules, and every result goes
 * through german_finish_stress.
 */
#include "wexhollow-tts/src/lang-specific/german_rule_g2p.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/ipa_adaptation.hpp"
#include "wexhollow-tts/src/lang-specific/german_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/german_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts {
namespace {

bool is_space(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r'; }

bool german_word_span(std::string_view text, size_t pos, size_t& end) {
    return word_span_at(text, pos, end, is_german_word_char);
}

// True when there is no A–Z and none of Ä, Ö, Ü (0xC4, 0xD6, 0xDC); handed to the lexicon parser
// as its second predicate.
bool has_no_capital(std::string_view word) {
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len)
        if ((cp >= 'A' && cp <= 'Z') || cp == 0xC4 || cp == 0xD6 || cp == 0xDC) return false;
    return true;
}

std::string lexicon_key_of(std::string_view word) { return german_lexicon_key(word); }

std::unordered_map<std::string, std::string> read_lexicon_text(std::string text) {
    std::unordered_map<std::string, std::string> lexicon;
    std::istringstream in(std::move(text));
    parse_german_lexicon(in, lexicon);
    return lexicon;
}

const std::string* find_entry(const GermanRuleG2p& g2p, const std::string& key) {
    const auto it = g2p.lexicon.find(key);
    return it == g2p.lexicon.end() ? nullptr : &it->second;
}

}  // namespace

bool dialect_is_german(std::string_view id) { return dialect_in(id, {"de", "de-de", "german"}); }

std::vector<std::string> german_dialect_ids() { return unique_dialect_ids({"de", "de-DE", "de_de", "german"}); }

GermanRuleG2p::GermanRuleG2p(std::string lexicon_text, GermanRuleG2pFlags f)
    : flags(f), lexicon(read_lexicon_text(std::move(lexicon_text))) {}

// Unlike the text constructor, this one throws std::runtime_error when the file cannot be opened.
GermanRuleG2p::GermanRuleG2p(const std::filesystem::path& lexicon_path, GermanRuleG2pFlags f) : flags(f) {
    std::ifstream in(lexicon_path);
    if (!in) throw std::runtime_error("German lexicon: cannot open " + lexicon_path.string());
    parse_german_lexicon(in, lexicon);
}

std::string GermanRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    if (flags.expand_cardinal_digits) text = expand_german_cardinal_digits(text);
    return german_convert_words(*this, text, trace);
}

void parse_german_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon) {
    parse_word_ipa_lexicon(in, lexicon, lexicon_key_of, has_no_capital);
}

// Capitals A–Z and Ä, Ö, Ü are lowered by 0x20, and only a–z, ä, ö, ü and ß are kept, so hyphens,
// digits and other accented letters drop out. Example: "Straßen-Bahn" gives "straßenbahn".
std::string german_lexicon_key(std::string_view word) {
    std::string key;
    key.reserve(word.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len) {
        if ((cp >= 'A' && cp <= 'Z') || cp == 0xC4 || cp == 0xD6 || cp == 0xDC) cp += 0x20;
        if ((cp >= 'a' && cp <= 'z') || cp == 0xE4 || cp == 0xF6 || cp == 0xFC || cp == 0xDF) utf8_append(key, cp);
    }
    return key;
}

bool is_german_word_char(uint32_t cp) {
    if (cp < 0x80) return cp == '-' || (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    // Latin-1 letters, leaving out 0xD7 and 0xF7, the multiplication and division signs.
    if (cp >= 0xC0 && cp <= 0xFF) return cp != 0xD7 && cp != 0xF7;
    return (cp >= 0x100 && cp <= 0x24F) || (cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x1F00 && cp <= 0x1FFF);
}

std::string german_convert_words(const GermanRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace) {
    return walk_words(text, is_space, german_word_span, [&](std::string_view token) {
        std::string ipa = german_word_to_ipa(g2p, token);
        // One trace entry per top-level token. The recursive call for spelled numbers passes no
        // trace, so a number is traced once, with its digits as the token.
        if (trace) trace->push_back({std::string(token), german_lexicon_key(token), 2, ipa});
        return ipa;
    });
}

std::string german_word_to_ipa(const GermanRuleG2p& g2p, std::string_view token) {
    const std::string word = trim_ascii_whitespace(token);
    if (word.empty()) return {};
    // With expansion on, a pure digit token is spelled and the words converted again. When
    // spelling leaves the string unchanged, as with more than six digits, the digits are returned
    // as they are, which also ends the recursion. With expansion off, digit-group tokens pass
    // through untouched.
    if (g2p.flags.expand_cardinal_digits) {
        if (is_digit_token(word)) {
            const std::string words = german_number_words(word);
            if (words == word) return word;
            return german_convert_words(g2p, words, nullptr);
        }
    } else if (is_digit_group_token(word)) {
        return word;
    }
    return german_lookup_or_rules(g2p, word);
}

// A key left empty, as for a token of digits or punctuation only, gives an empty result. The
// letter rules get the original token rather than the key, so they still see its hyphens as
// segment breaks.
std::string german_lookup_or_rules(const GermanRuleG2p& g2p, std::string_view token) {
    const std::string key = german_lexicon_key(token);
    if (key.empty()) return {};
    if (const std::string* ipa = find_entry(g2p, key)) return german_finish_stress(g2p, *ipa);
    constexpr std::string_view sharp_s = "ß";
    // Second try: every ß spelled ss, or, in a key without ß, only the first ss spelled ß, e.g.
    // "strasse" finds an entry stored under "straße".
    if (key.find(sharp_s) != std::string::npos) {
        const std::string variant = wexhollow::replace_all(key, std::string(sharp_s), "ss");
        if (const std::string* ipa = find_entry(g2p, variant)) return german_finish_stress(g2p, *ipa);
    } else if (key.size() > 1) {
        if (const size_t at = key.find("ss"); at != std::string::npos) {
            std::string variant = key;
            variant.replace(at, 2, sharp_s);
            if (const std::string* ipa = find_entry(g2p, variant)) return german_finish_stress(g2p, *ipa);
        }
    }
    return german_finish_stress(g2p, german_letter_rules(token, g2p.flags.with_stress));
}

// With stress off, marks are erased, including marks stored in lexicon entries; with
// vocoder_stress they are moved by move_stress_to_vowel. finish_german_ipa runs in every case.
std::string german_finish_stress(const GermanRuleG2p& g2p, std::string ipa) {
    if (!g2p.flags.with_stress) erase_stress_marks(ipa);
    else if (g2p.flags.vocoder_stress) ipa = move_stress_to_vowel(std::move(ipa));
    return ipa_adaptation::finish_german_ipa(ipa);
}

}  // namespace wexhollow_tts
