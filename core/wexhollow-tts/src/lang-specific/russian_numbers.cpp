/*
 * Spells a digit string as Russian cardinal words below one million. russian_number_words screens
 * the string and parses it, and ru_append_below_1_000_000 splits the value into thousands and
 * remainder. ru_append_cardinal_1_to_999 spells each part: it adds the hundreds word and passes
 * the last two digits to ru_append_under_100 and ru_ones_digit.
 */
#include "wexhollow-tts/src/lang-specific/russian_numbers.hpp"

#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"

namespace wexhollow_tts {
namespace russian {
namespace {

constexpr const char* kOnes[] = {"ноль", "один", "два", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять"};
constexpr const char* kTeens[] = {"десять",      "одиннадцать", "двенадцать",   "тринадцать",   "четырнадцать",
                                  "пятнадцать",  "шестнадцать", "семнадцать",   "восемнадцать", "девятнадцать"};
constexpr const char* kTens[] = {"",          "",           "двадцать",    "тридцать",    "сорок",
                                 "пятьдесят", "шестьдесят", "семьдесят",   "восемьдесят", "девяносто"};
constexpr const char* kHundreds[] = {"",        "сто",      "двести",   "триста",    "четыреста",
                                     "пятьсот", "шестьсот", "семьсот",  "восемьсот", "девятьсот"};

// Example: 21 and 101 take тысяча, 3 and 34 take тысячи, and 12 and 112 take тысяч because the
// 11–14 test comes first.
const char* thousand_form(uint32_t count) {
    if (count % 100 >= 11 && count % 100 <= 14) return "тысяч";
    if (count % 10 == 1) return "тысяча";
    if (count % 10 >= 2 && count % 10 <= 4) return "тысячи";
    return "тысяч";
}

}  // namespace

void ru_append_below_1_000_000(uint32_t value, std::vector<std::string>& words) {
    if (value > 999999) throw std::out_of_range("ru_append_below_1_000_000");
    // Zero goes on to ru_append_cardinal_1_to_999 and throws there.
    if (value < 1000) {
        ru_append_cardinal_1_to_999(value, false, words);
        return;
    }
    const uint32_t thousands = value / 1000;
    // The thousands count is feminine, so 2021 becomes "две тысячи двадцать один"; a whole number
    // of thousands such as 5000 adds nothing after the thousand word.
    ru_append_cardinal_1_to_999(thousands, true, words);
    words.emplace_back(thousand_form(thousands));
    if (value % 1000 != 0) ru_append_cardinal_1_to_999(value % 1000, false, words);
}

void ru_append_cardinal_1_to_999(uint32_t value, bool feminine, std::vector<std::string>& words) {
    if (value < 1 || value > 999) throw std::out_of_range("ru_append_cardinal_1_to_999");
    if (value >= 100) words.emplace_back(kHundreds[value / 100]);
    if (value % 100 != 0) ru_append_under_100(value % 100, feminine, words);
}

void ru_append_under_100(uint32_t value, bool feminine, std::vector<std::string>& words) {
    if (value > 99) throw std::out_of_range("ru_append_under_100");
    if (value < 10) {
        words.push_back(ru_ones_digit(value, feminine));
        return;
    }
    if (value < 20) {
        words.emplace_back(kTeens[value - 10]);
        return;
    }
    // kTens entries 0 and 1 are never read, because values below 20 return earlier.
    words.emplace_back(kTens[value / 10]);
    if (value % 10 != 0) words.push_back(ru_ones_digit(value % 10, feminine));
}

std::string ru_ones_digit(uint32_t digit, bool feminine) {
    if (digit < 1 || digit > 9) throw std::out_of_range("ru_ones_digit");
    if (feminine && digit == 1) return "одна";
    if (feminine && digit == 2) return "две";
    return kOnes[digit];
}

}  // namespace russian

std::string russian_number_words(std::string_view digits) {
    if (!is_digit_token(digits)) return std::string(digits);
    // A leading zero in a string of more than one digit is read digit by digit, so "007" gives
    // "ноль ноль семь".
    if (digits.size() > 1 && digits[0] == '0') {
        std::vector<std::string> words;
        for (char c : digits) words.emplace_back(russian::kOnes[c - '0']);
        return join_with_spaces(words);
    }
    // Decided by the length, so a run of any size is never parsed.
    if (digits.size() > 6) return std::string(digits);
    // At most six digits remain, so the value is at most 999 999 and fits.
    uint32_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
    // Only "0" itself reaches this point as zero, since longer all-zero strings were spelled digit
    // by digit.
    if (value == 0) return "ноль";
    std::vector<std::string> words;
    russian::ru_append_below_1_000_000(value, words);
    return join_with_spaces(words);
}

std::string expand_russian_cardinal_digits(std::string_view text) {
    return spell_whole_word_ranges_and_runs(text, " - ", [](std::string_view digits) { return russian_number_words(digits); });
}

}  // namespace wexhollow_tts
