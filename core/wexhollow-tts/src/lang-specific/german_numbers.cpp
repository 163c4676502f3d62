/*
 * Spells German cardinals as words. german_number_words spells a zero-led string digit by digit;
 * otherwise it parses at most six digits and builds tokens through the german namespace helpers.
 * These split off thousands, then hundreds, then a number below 100, indexing the word tables
 * directly by digit value.
 */
#include "wexhollow-tts/src/lang-specific/german_numbers.hpp"

#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"

namespace wexhollow_tts {
namespace german {
namespace {

constexpr const char* kDigits[] = {"null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun"};
constexpr const char* kTeens[] = {"zehn",     "elf",      "zwölf",    "dreizehn", "vierzehn",
                                  "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"};
// Indices 0 and 1 stay empty; 0–19 come from kDigits and kTeens.
constexpr const char* kTens[] = {"", "", "zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"};
// The unit before "und": "ein", not "eins".
constexpr const char* kUnits[] = {"", "ein", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun"};

}  // namespace

// Zero reaches append_german_tokens_1_999 and throws there, so callers handle it first. Example:
// 2024 gives "zwei", "tausend", "vierundzwanzig".
void append_german_below_1_000_000(uint32_t n, std::vector<std::string>& tokens) {
    if (n > 999999) throw std::out_of_range("append_german_below_1_000_000");
    if (n < 1000) {
        append_german_tokens_1_999(n, tokens);
        return;
    }
    append_german_tokens_thousands(n / 1000, tokens);
    if (n % 1000 != 0) append_german_tokens_1_999(n % 1000, tokens);
}

void append_german_tokens_thousands(uint32_t k, std::vector<std::string>& tokens) {
    if (k < 1 || k > 999) throw std::out_of_range("append_german_tokens_thousands");
    if (k == 1) {
        tokens.emplace_back("eintausend");
        return;
    }
    append_german_tokens_1_999(k, tokens);
    tokens.emplace_back("tausend");
}

void append_german_tokens_1_999(uint32_t n, std::vector<std::string>& tokens) {
    if (n < 1 || n > 999) throw std::out_of_range("append_german_tokens_1_999");
    if (n >= 100) {
        tokens.push_back(german_hundred_head(n / 100));
        if (n % 100 != 0) tokens.push_back(german_under_100_word(n % 100));
        return;
    }
    tokens.push_back(german_under_100_word(n));
}

// 1 gives bare "hundert"; 2–9 take the kUnits form, e.g. 3 gives "dreihundert".
std::string german_hundred_head(uint32_t h) {
    if (h < 1 || h > 9) throw std::out_of_range("german_hundred_head");
    if (h == 1) return "hundert";
    return std::string(kUnits[h]) + "hundert";
}

// Example: 21 is kUnits[1] "ein" + "und" + kTens[2], so "einundzwanzig".
std::string german_under_100_word(uint32_t n) {
    if (n > 99) throw std::out_of_range("german_under_100_word");
    if (n < 10) return kDigits[n];
    if (n < 20) return kTeens[n - 10];
    if (n % 10 == 0) return kTens[n / 10];
    return std::string(kUnits[n % 10]) + "und" + kTens[n / 10];
}

}  // namespace german

std::string german_number_words(std::string_view digits) {
    if (!is_digit_token(digits)) return std::string(digits);
    // The zero-led case comes before the length limit, so a zero-led string of any length is read
    // digit by digit, e.g. "007" as "null null sieben".
    if (digits.size() > 1 && digits[0] == '0') {
        std::vector<std::string> words;
        for (char c : digits) words.emplace_back(german::kDigits[c - '0']);
        return join_with_spaces(words);
    }
    // Decided by the length, so a run of any size is never parsed.
    if (digits.size() > 6) return std::string(digits);
    // At most six digits, so value stays below 1 000 000 and well within uint32_t.
    uint32_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value == 0) return "null";
    std::vector<std::string> tokens;
    german::append_german_below_1_000_000(value, tokens);
    return join_with_spaces(tokens);
}

std::string expand_german_cardinal_digits(std::string_view text) {
    return spell_whole_word_ranges_and_runs(text, " bis ", [](std::string_view digits) { return german_number_words(digits); });
}

}  // namespace wexhollow_tts
