/*
 * Converts Russian text to IPA. text_to_ipa first spells digits as words when enabled, then
 * russian_convert_words cuts the text into words with russian_word_span. Each word that holds a
 * Cyrillic code point is looked up by its lexicon key, then by its hyphen pieces, and otherwise
 * sent to the letter rules. russian_finish_stress then applies the stress flags and the final
 * notation. The same key function is handed to the lexicon parser and used at lookup, and the
 * lowering, mark and vowel helpers here are shared with the letter rules.
 */
#include "wexhollow-tts/src/lang-specific/russian_rule_g2p.hpp"

#include <utf8proc.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "wexhollow-tts/src/ipa_adaptation.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"
#include "wexhollow-tts/src/lang-specific/russian_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/russian_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"
#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts {
namespace {

// Only these four ASCII characters separate words for walk_words.
bool is_space(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r'; }

// Any code point in 0x400–0x4FF counts; scanning stops when utf8_decode returns false.
bool has_cyrillic(std::string_view word) {
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len)
        if (cp >= 0x400 && cp <= 0x4FF) return true;
    return false;
}

// Passed to the lexicon parser as its headword test: true when no code point is 0x401 or in
// 0x410–0x42F, so other scripts pass.
bool is_lower_case_headword(std::string_view word) {
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len)
        if (russian_lower_cyrillic(cp) != cp) return false;
    return true;
}

std::string lexicon_key_of(std::string_view word) { return russian_lexicon_key(word); }

std::unordered_map<std::string, std::string> read_lexicon_text(std::string text) {
    std::unordered_map<std::string, std::string> lexicon;
    std::istringstream in(std::move(text));
    parse_russian_lexicon(in, lexicon);
    return lexicon;
}

// Canonical decompositions of the letters whose mark the key drops; й and Й
// are left out, being letters of their own.
const std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>>& decomposition_table() {
    // Built once on the first call; add records every code point of a group as a (base, mark) pair
    // with the mark shared by that group.
    static const std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> table = [] {
        std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> t;
        const auto add = [&](uint32_t mark, std::initializer_list<std::pair<uint32_t, uint32_t>> keys) {
            for (const auto& [key, base] : keys) t.emplace(key, std::make_pair(base, mark));
        };
        add(0x300, {{0xE0, 'a'}, {0x400, 0x415}, {0x40D, 0x418}, {0x450, 0x435}, {0x45D, 0x438}});
        add(0x301, {{0xE9, 'e'}, {0xED, 'i'}, {0x3AE, 0x3B7}, {0x3CC, 0x3BF}, {0x403, 0x413}, {0x40C, 0x41A},
                    {0x453, 0x433}, {0x45C, 0x43A}});
        add(0x304, {{0x16B, 'u'}, {0x4E2, 0x418}, {0x4E3, 0x438}, {0x4EE, 0x423}, {0x4EF, 0x443}});
        add(0x306, {{0x40E, 0x423}, {0x45E, 0x443}, {0x4C1, 0x416}, {0x4C2, 0x436}, {0x4D0, 0x410}, {0x4D1, 0x430},
                    {0x4D6, 0x415}, {0x4D7, 0x435}});
        add(0x307, {{0x117, 'e'}});
        add(0x308, {{0x401, 0x415}, {0x407, 0x406}, {0x451, 0x435}, {0x457, 0x456}, {0x4D2, 0x410}, {0x4D3, 0x430},
                    {0x4DA, 0x4D8}, {0x4DB, 0x4D9}, {0x4DC, 0x416}, {0x4DD, 0x436}, {0x4DE, 0x417}, {0x4DF, 0x437},
                    {0x4E4, 0x418}, {0x4E5, 0x438}, {0x4E6, 0x41E}, {0x4E7, 0x43E}, {0x4EA, 0x4E8}, {0x4EB, 0x4E9},
                    {0x4EC, 0x42D}, {0x4ED, 0x44D}, {0x4F0, 0x423}, {0x4F1, 0x443}, {0x4F4, 0x427}, {0x4F5, 0x447},
                    {0x4F8, 0x42B}, {0x4F9, 0x44B}});
        add(0x30B, {{0x4F2, 0x423}, {0x4F3, 0x443}});
        add(0x30C, {{0x160, 'S'}, {0x161, 's'}});
        add(0x30F, {{0x476, 0x474}, {0x477, 0x475}});
        return t;
    }();
    return table;
}

}  // namespace

bool dialect_is_russian(std::string_view id) { return dialect_in(id, {"ru", "ru-ru", "russian"}); }

std::vector<std::string> russian_dialect_ids() { return unique_dialect_ids({"ru", "ru-RU", "ru_ru", "russian"}); }

// The text is parsed through a string stream by the same parser that the file constructor uses.
RussianRuleG2p::RussianRuleG2p(std::string lexicon_text, RussianRuleG2pFlags f)
    : flags(f), lexicon(read_lexicon_text(std::move(lexicon_text))) {}

// A file that cannot be opened throws before any parsing; otherwise the empty lexicon is filled in
// place.
RussianRuleG2p::RussianRuleG2p(const std::filesystem::path& lexicon_path, RussianRuleG2pFlags f) : flags(f) {
    std::ifstream in(lexicon_path);
    if (!in) throw std::runtime_error("Russian G2P: cannot read lexicon " + lexicon_path.string());
    parse_russian_lexicon(in, lexicon);
}

std::string RussianRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    // Digits are expanded before words are cut, so the number words then go through the lexicon
    // and the rules like any other word.
    if (flags.expand_cardinal_digits) text = expand_russian_cardinal_digits(text);
    return russian_convert_words(*this, text, trace);
}

void parse_russian_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon) {
    parse_word_ipa_lexicon(in, lexicon, lexicon_key_of, is_lower_case_headword);
}

// Fast paths cover 0x401, 0x410–0x42F and ASCII, and code points above 0xFFFF stay as they are;
// the rest go to utf8proc_tolower, whose result is ignored when it is unchanged or 0xFFFF.
uint32_t russian_lower_code_point(uint32_t cp) {
    if (cp == 0x401) return 0x451;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
    if (cp > 0xFFFF) return cp;
    const auto lower = static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
    return lower != cp && lower != 0xFFFF ? lower : cp;
}

// Unlike russian_lower_code_point, this changes only 0x401 and 0x410–0x42F and leaves every other
// code point as it is.
uint32_t russian_lower_cyrillic(uint32_t cp) {
    if (cp == 0x401) return 0x451;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    return cp;
}

// A code point found in the table becomes its base followed by its mark; any other is appended
// unchanged.
void russian_decompose_code_point(uint32_t cp, std::u32string& out) {
    const auto& table = decomposition_table();
    if (const auto it = table.find(cp); it != table.end()) {
        out += static_cast<char32_t>(it->second.first);
        out += static_cast<char32_t>(it->second.second);
        return;
    }
    out += static_cast<char32_t>(cp);
}

bool is_russian_combining_mark(uint32_t cp) {
    return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// Upper case is folded first, so both cases of these ten vowels count.
bool is_russian_vowel_letter(char32_t cp) {
    return std::u32string_view(U"аеёиоуыэюя").find(static_cast<char32_t>(russian_lower_cyrillic(cp))) !=
           std::u32string_view::npos;
}

// Word characters are ASCII letters, digits, '-' and '_', Latin-1 0xC0–0xFF except 0xD7 and 0xF7,
// the listed Latin-1 code points, the 0x400–0x4FF block, and any other BMP letter or digit.
bool is_russian_word_char(uint32_t cp) {
    if (cp < 0x80) return cp == '-' || cp == '_' || (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    if (cp >= 0xC0 && cp <= 0xFF) return cp != 0xD7 && cp != 0xF7;
    switch (cp) {
        case 0xAA: case 0xB2: case 0xB3: case 0xB5: case 0xB9: case 0xBA: case 0xBC: case 0xBD: case 0xBE:
            return true;
        default:
            break;
    }
    if (cp >= 0x400 && cp <= 0x4FF) return true;
    return is_bmp_letter_or_digit(cp);
}

// Compares the trailing bytes with the UTF-8 of ʲ, so "tʲ" gives true and "ʂ" gives false.
bool ends_with_palatal_mark(std::string_view ipa) {
    constexpr std::string_view mark = "ʲ";
    return ipa.size() >= mark.size() && ipa.substr(ipa.size() - mark.size()) == mark;
}

// Marks are split off by decomposition and then dropped, so composed and decomposed spellings give
// one key. Example: "Ёлка" lowers to "ёлка", which decomposes to е plus a mark and keys as "елка".
std::string russian_lexicon_key(std::string_view word) {
    std::u32string decomposed;
    for (char32_t c : utf8_to_u32(trim_ascii_whitespace(word))) russian_decompose_code_point(russian_lower_code_point(c), decomposed);
    std::string key;
    for (char32_t c : decomposed) {
        if (is_russian_combining_mark(c)) continue;
        const uint32_t lower = russian_lower_cyrillic(c);
        if (lower == '-' || (lower >= 0x430 && lower <= 0x44F) || lower == 0x451) utf8_append(key, lower);
    }
    return key;
}

bool russian_word_span(std::string_view text, size_t pos, size_t& end) {
    return word_span_with_marks_at(text, pos, end, is_russian_word_char, is_russian_combining_mark);
}

std::string russian_convert_words(const RussianRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace) {
    // Words with no Cyrillic code point, such as Latin words or digits left when expansion is off,
    // pass through unchanged and are not traced.
    return walk_words(text, is_space, russian_word_span, [&](std::string_view word) {
        if (!has_cyrillic(word)) return std::string(word);
        std::string ipa = russian_word_to_ipa(g2p, word);
        if (trace) trace->push_back({std::string(word), russian_lexicon_key(word), 2, ipa});
        return ipa;
    });
}

// A word of only whitespace gives an empty string without the finishing step.
std::string russian_word_to_ipa(const RussianRuleG2p& g2p, std::string_view word) {
    const std::string trimmed = trim_ascii_whitespace(word);
    if (trimmed.empty()) return {};
    return russian_lookup_or_rules(g2p, trimmed);
}

std::string russian_lookup_or_rules(const RussianRuleG2p& g2p, std::string_view word) {
    // An empty key gives an empty string before any finishing. The order is the whole-word entry,
    // then for hyphenated keys the pieces when lexicon_pieces_ipa yields a value, and only then
    // the letter rules, which get the original word so its accents can still mark the stress.
    const std::string key = russian_lexicon_key(word);
    if (key.empty()) return {};
    if (const auto it = g2p.lexicon.find(key); it != g2p.lexicon.end()) return russian_finish_stress(g2p, it->second);
    if (key.find('-') != std::string::npos) {
        const auto pieces = hyphen_pieces(key);
        if (pieces.empty()) return russian_finish_stress(g2p, {});
        if (auto joined = lexicon_pieces_ipa(g2p.lexicon, pieces)) return russian_finish_stress(g2p, std::move(*joined));
    }
    return russian_finish_stress(g2p, russian_letter_rules(word, g2p.flags.with_stress));
}

// With stress off every mark is erased, including those carried by lexicon entries; with stress on
// and vocoder_stress set, move_stress_to_vowel relocates them. The "⁽ʲ⁾" notation is then reduced
// to plain ʲ before the Russian finishing step.
std::string russian_finish_stress(const RussianRuleG2p& g2p, std::string ipa) {
    if (!g2p.flags.with_stress) erase_stress_marks(ipa);
    else if (g2p.flags.vocoder_stress) ipa = move_stress_to_vowel(std::move(ipa));
    ipa = wexhollow::replace_all(std::move(ipa), "⁽ʲ⁾", "ʲ");
    return ipa_adaptation::finish_russian_ipa(ipa);
}

}  // namespace wexhollow_tts
