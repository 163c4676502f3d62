/*
 * The Ukrainian rule converter. When expand_cardinal_digits is set, text_to_ipa first spells digit
 * runs and ranges as Ukrainian number words, then walks the text word by word through the letter
 * rules. The number words come from fixed tables. Thousands use the feminine forms of one to four
 * and choose тисяча, тисячі or тисяч by the last two digits.
 */
#include "wexhollow-tts/src/lang-specific/ukrainian_rule_g2p.hpp"

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/ukrainian_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/unicode_words.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

// Each table is indexed by a digit. Entries 0 and 1 of kTens are empty because 10 to 19 come from
// kTeens, and kHundreds[0] is empty because no hundreds word is written for it.
constexpr const char* kUnits[] = {"нуль", "один", "два", "три", "чотири", "п'ять", "шість", "сім", "вісім", "дев'ять"};
constexpr const char* kTeens[] = {"десять",      "одинадцять",   "дванадцять",    "тринадцять",  "чотирнадцять",
                                  "п'ятнадцять", "шістнадцять", "сімнадцять",    "вісімнадцять", "дев'ятнадцять"};
constexpr const char* kTens[] = {"", "", "двадцять", "тридцять", "сорок", "п'ятдесят", "шістдесят", "сімдесят",
                                 "вісімдесят", "дев'яносто"};
constexpr const char* kHundreds[] = {"", "сто", "двісті", "триста", "чотириста", "п'ятсот", "шістсот", "сімсот",
                                     "вісімсот", "дев'ятсот"};
// Feminine forms of 1 to 4, used before тисяча; index 0 is never read because callers pass units
// from 1 up.
constexpr const char* kFeminine[] = {"", "одна", "дві", "три", "чотири"};

// Apostrophes count as word characters, so a word like п'ять stays one token.
bool is_word_char(uint32_t cp) {
    return cp == '\'' || cp == 0x2018 || cp == 0x2019 || cp == '_' || is_letter_or_decimal_digit(cp);
}

}  // namespace

bool dialect_is_ukrainian(std::string_view id) { return dialect_in(id, {"uk", "uk-ua", "ukrainian"}); }

std::vector<std::string> ukrainian_dialect_ids() { return {"uk", "uk-UA", "ukrainian"}; }

// Any non-zero low byte turns stress on, and any non-zero high byte turns digit expansion on.
UkrainianRuleG2p::UkrainianRuleG2p(uint16_t flags)
    : with_stress((flags & 0xFF) != 0), expand_cardinal_digits((flags >> 8) != 0) {}

std::string UkrainianRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    // Digits are spelled before the walk so that the number words are read by the same letter
    // rules as other words.
    if (expand_cardinal_digits) text = expand_ukrainian_cardinal_digits(text);
    return ukrainian_convert_words(with_stress, text, trace);
}

namespace ukrainian {

// Values above 999 add nothing, and 0 gives нуль. Example: 215 gives двісті, п'ятнадцять; for 340
// the remainder 40 is a whole ten, so only сорок follows триста.
void ukrainian_below_1000_words(uint32_t n, std::vector<std::string>& words) {
    if (n > 999) return;
    if (n == 0) {
        words.emplace_back(kUnits[0]);
        return;
    }
    if (n / 100 != 0) words.emplace_back(kHundreds[n / 100]);
    const uint32_t r = n % 100;
    if (r == 0) return;
    if (r < 10) words.emplace_back(kUnits[r]);
    else if (r < 20) words.emplace_back(kTeens[r - 10]);
    else {
        words.emplace_back(kTens[r / 10]);
        if (r % 10 != 0) words.emplace_back(kUnits[r % 10]);
    }
}

// Units 1 to 4 take the feminine forms. Example: 22 gives двадцять дві.
void ukrainian_feminine_below_100(uint32_t n, std::vector<std::string>& words) {
    if (n < 1 || n > 99) return;
    const auto unit = [&](uint32_t u) { words.emplace_back(u <= 4 ? kFeminine[u] : kUnits[u]); };
    if (n < 10) unit(n);
    else if (n < 20) words.emplace_back(kTeens[n - 10]);
    else {
        words.emplace_back(kTens[n / 10]);
        if (n % 10 != 0) unit(n % 10);
    }
}

void ukrainian_thousands_words(uint32_t a, std::vector<std::string>& words) {
    if (a < 1 || a > 999) return;
    const char* form = "тисяч";
    // 11 to 14 always take тисяч. Otherwise a last digit of 1 takes тисяча and 2 to 4 take тисячі.
    // Example: 104 gives сто чотири тисячі, and 12 gives дванадцять тисяч.
    if (a % 100 < 11 || a % 100 > 14) {
        if (a % 10 == 1) form = "тисяча";
        else if (a % 10 >= 2 && a % 10 <= 4) form = "тисячі";
    }
    if (a < 100) {
        ukrainian_feminine_below_100(a, words);
    } else {
        words.emplace_back(kHundreds[a / 100]);
        if (a % 100 != 0) ukrainian_feminine_below_100(a % 100, words);
    }
    words.emplace_back(form);
}

}  // namespace ukrainian

std::string ukrainian_number_words(std::string_view digits) {
    // Values of 1000 and up split into the thousands part and the rest. Example: 2005 gives дві
    // тисячі п'ять, and 1000 gives одна тисяча alone.
    return six_digit_number_words(digits, kUnits, [](uint32_t value, std::vector<std::string>& words) {
        if (value < 1000) {
            ukrainian::ukrainian_below_1000_words(value, words);
            return;
        }
        ukrainian::ukrainian_thousands_words(value / 1000, words);
        if (value % 1000 != 0) ukrainian::ukrainian_below_1000_words(value % 1000, words);
    });
}

std::string expand_ukrainian_cardinal_digits(std::string_view text) {
    return spell_digit_ranges_and_runs(text, [](std::string_view digits) { return ukrainian_number_words(digits); });
}

bool ukrainian_word_span(std::string_view text, size_t pos, size_t& end) {
    return word_span_with_marks_at(text, pos, end, is_word_char, is_nonspacing_mark);
}

std::string ukrainian_convert_words(bool with_stress, std::string_view text, std::vector<G2pWordTrace>* trace) {
    return walk_traced_words(text, ukrainian_word_span, ukrainian_word_to_ipa, with_stress, trace);
}

std::string ukrainian_word_to_ipa(bool with_stress, std::string_view token) {
    const std::string word = trim_ascii_whitespace(token);
    if (word.empty()) return {};
    // An all-digit token is returned as it is, which happens when digit expansion is off.
    if (is_digit_token(word)) return word;
    return ukrainian_word_rules(word, with_stress);
}

}  // namespace wexhollow_tts
