/*
 * Turns digit strings into Sino-Korean numeral words in Hangul. korean_number_reading cleans a
 * token and splits off an optional sign. It then divides the rest into integer and fraction at the
 * first "." or "," and checks that each part is all digits. The integer is read by
 * korean_number_sections, which groups four-digit sections read by korean_section_under_10000. The
 * fraction is read digit by digit after "점". Integers with a leading zero, and values from 10^16
 * up, are read digit by digit instead.
 */
#include "wexhollow-tts/src/lang-specific/korean_numbers.hpp"

#include <array>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"

namespace wexhollow_tts {
namespace {

constexpr std::array<std::string_view, 10> kDigitWords = {"영", "일", "이", "삼", "사", "오", "육", "칠", "팔", "구"};
constexpr uint64_t kDigitByDigitFrom = 10000000000000000ULL;  // 10^16

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Trimmed, without "_" and inner white space, without thousands commas.
std::string clean_token(std::string_view token) {
    size_t begin = 0;
    size_t end = token.size();
    while (begin < end && is_space(token[begin])) ++begin;
    while (end > begin && is_space(token[end - 1])) --end;
    std::string kept;
    for (size_t i = begin; i < end; ++i)
        if (token[i] != '_' && !is_space(token[i])) kept.push_back(token[i]);
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        // A comma is a thousands separator only after a digit and when the digit run after it has
        // a nonzero length that is a multiple of three. "1,234" becomes "1234", but "1,23" keeps
        // its comma, which korean_number_reading then takes as a decimal separator.
        if (kept[i] == ',' && i > 0 && is_digit(kept[i - 1])) {
            size_t run = 0;
            while (i + 1 + run < kept.size() && is_digit(kept[i + 1 + run])) ++run;
            if (run > 0 && run % 3 == 0) continue;
        }
        out.push_back(kept[i]);
    }
    return out;
}

}  // namespace

std::string korean_digits_reading(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (is_digit(c)) out.append(kDigitWords[static_cast<size_t>(c - '0')]);
    return out;
}

std::string korean_section_under_10000(uint32_t value) {
    if (value < 1 || value > 9999) return "";
    static constexpr std::array<std::string_view, 3> kPlaces = {"천", "백", "십"};
    // Thousands, hundreds and tens digits; a digit of 1 leaves only its place word, so 1111 gives
    // 천백십일.
    const uint32_t digits[] = {value / 1000, value / 100 % 10, value / 10 % 10};
    std::string out;
    for (size_t i = 0; i < 3; ++i) {
        if (digits[i] == 0) continue;
        if (digits[i] > 1) out.append(kDigitWords[digits[i]]);
        out.append(kPlaces[i]);
    }
    if (value % 10 != 0) out.append(kDigitWords[value % 10]);
    return out;
}

std::string korean_number_sections(uint64_t value) {
    if (value == 0) return "영";
    // kUnits reaches only 조, so below 10^16 there are at most four sections; from there on,
    // reading is digit by digit.
    if (value >= kDigitByDigitFrom) return korean_digits_reading(std::to_string(value));
    static constexpr std::array<std::string_view, 4> kUnits = {"", "만", "억", "조"};
    std::vector<uint32_t> sections;  // least significant first
    for (uint64_t v = value; v > 0; v /= 10000) sections.push_back(static_cast<uint32_t>(v % 10000));
    std::string out;
    bool zero_pending = false;
    // Most significant section first. A zero section after some output adds a single "영" before
    // the next nonzero section: 100000001 has sections 1, 0, 1 and gives 일억영일. Trailing zero
    // sections add nothing.
    for (size_t place = sections.size(); place-- > 0;) {
        const uint32_t s = sections[place];
        if (s == 0) {
            if (!out.empty()) zero_pending = true;
            continue;
        }
        if (zero_pending) {
            out.append("영");
            zero_pending = false;
        }
        // A lone 1 in the 만 section is said as bare 만, so 10000 gives 만. 억 and 조 keep their 일.
        if (place == 1 && s == 1) {
            out.append("만");
        } else {
            out.append(korean_section_under_10000(s));
            out.append(kUnits[place]);
        }
    }
    return out;
}

std::optional<std::vector<std::string>> korean_number_reading(std::string_view token) {
    const std::string text = clean_token(token);
    if (text.empty()) return std::nullopt;
    size_t at = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        at = 1;
    }
    // A sign with nothing after it is not a number.
    if (at >= text.size()) return std::nullopt;
    const size_t separator = text.find_first_of(".,", at);
    const std::string_view rest = std::string_view(text).substr(at);
    const std::string_view integer =
        separator == std::string::npos ? rest : std::string_view(text).substr(at, separator - at);
    for (const char c : integer)
        if (!is_digit(c)) return std::nullopt;

    std::string reading;
    if (separator == std::string::npos) {
        // "007" reads 영영칠, not 칠.
        if (integer.size() >= 2 && integer[0] == '0') {
            reading = korean_digits_reading(integer);
        } else {
            const std::optional<uint64_t> value = digits_value(integer);
            if (!value) return std::nullopt;
            reading = korean_number_sections(*value);
        }
    } else {
        const std::string_view fraction = std::string_view(text).substr(separator + 1);
        if (integer.empty() && fraction.empty()) return std::nullopt;
        for (const char c : fraction)
            if (!is_digit(c)) return std::nullopt;
        // With a fraction, a leading-zero integer such as "01.5" is rejected. "3.14" gives 삼점일사.
        if (integer.size() >= 2 && integer[0] == '0') return std::nullopt;
        const std::optional<uint64_t> value = digits_value(integer);
        if (!value) return std::nullopt;
        reading = korean_number_sections(*value) + "점" + korean_digits_reading(fraction);
    }
    std::vector<std::string> words;
    // The sign is its own word, so the caller looks it up and stresses it separately.
    if (negative) words.emplace_back("마이너스");
    words.push_back(std::move(reading));
    return words;
}

}  // namespace wexhollow_tts
