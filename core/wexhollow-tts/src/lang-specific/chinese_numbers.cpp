/*
 * Rewrites a numeric string as Chinese numeral characters. chinese_number_reading cleans the
 * string, takes a sign and at most one decimal point, and reads any fraction digit by digit. The
 * integer part goes to chinese_number_sections, which cuts it into four-digit sections. Each
 * section is read by section_under_10000 and followed by its section unit, with 零 inserted where
 * zeros fall between sections. An integer with a leading zero, and any value of 10^16 or more, is
 * read digit by digit instead.
 */
#include "wexhollow-tts/src/lang-specific/chinese_numbers.hpp"

#include <array>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

constexpr std::array<std::string_view, 10> kDigits = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
constexpr std::string_view kZero = "零";
// kUnits names only four sections, which reach 10^16 - 1, so larger values have no unit left.
constexpr uint64_t kDigitByDigitFrom = 10000000000000000ULL;  // 10^16

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string digit_by_digit(std::string_view digits) {
    std::string out;
    for (const char c : digits) out.append(kDigits[static_cast<size_t>(c - '0')]);
    return out;
}

bool ends_with_zero(const std::string& text) {
    return text.size() >= kZero.size() && text.compare(text.size() - kZero.size(), kZero.size(), kZero) == 0;
}

}  // namespace

// Inserts 零 where a place inside the section is skipped, and says 一 before 十 only when something
// precedes it. For 1010: 一千 comes first, then the rest (10) is under 100, so 零 follows.
// ends_in_zero makes something_before true, giving 一千零一十. For 10 nothing precedes, giving 十.
std::string section_under_10000(uint32_t value) {
    if (value < 1 || value > 9999) throw std::logic_error("section_under_10000");
    std::string out;
    const uint32_t thousands = value / 1000;
    const uint32_t rest = value % 1000;
    if (thousands != 0) {
        out.append(kDigits[thousands]).append("千");
        if (rest != 0 && rest < 100) out.append(kZero);
    }
    const uint32_t hundreds = rest / 100;
    const uint32_t rest2 = rest % 100;
    if (hundreds != 0) {
        out.append(kDigits[hundreds]).append("百");
        if (rest2 != 0 && rest2 < 10) out.append(kZero);
    }
    const bool ends_in_zero = ends_with_zero(out);
    const bool something_before = thousands != 0 || hundreds != 0 || ends_in_zero;
    const uint32_t tens = rest2 / 10;
    const uint32_t units = rest2 % 10;
    if (tens >= 2) {
        out.append(kDigits[tens]).append("十");
        if (units != 0) out.append(kDigits[units]);
    } else if (tens == 1 && units != 0) {
        if (ends_in_zero) out.append("一");
        out.append("十").append(kDigits[units]);
    } else if (tens == 1) {
        if (something_before) out.append("一");
        out.append("十");
    } else if (units != 0) {
        out.append(kDigits[units]);
    }
    return out;
}

std::string chinese_number_sections(uint64_t value) {
    if (value == 0) return std::string(kZero);
    if (value >= kDigitByDigitFrom) return digit_by_digit(std::to_string(value));
    static constexpr std::array<std::string_view, 4> kUnits = {"", "万", "亿", "兆"};
    std::vector<uint32_t> sections;  // least significant first
    for (uint64_t v = value; v > 0; v /= 10000) sections.push_back(static_cast<uint32_t>(v % 10000));
    std::string out;
    bool zero_pending = false;
    const size_t n = sections.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t place = n - 1 - i;
        const uint32_t s = sections[place];
        if (s == 0) {
            if (!out.empty()) zero_pending = true;
            continue;
        }
        // A zero section between nonzero ones, or a lower section under 1000, starts with 零. So
        // 100000005, with sections 1, 0, 5, reads 一亿零五, and 10050 reads 一万零五十.
        if (zero_pending || (i > 0 && s < 1000)) out.append(kZero);
        zero_pending = false;
        out.append(section_under_10000(s)).append(kUnits[place]);
    }
    return out;
}

std::optional<std::string> chinese_number_reading(std::string_view segment) {
    const std::string trimmed = trim_ascii_whitespace(segment);
    if (trimmed.empty()) return std::nullopt;
    std::string text;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t at = 0; utf8_decode(trimmed, at, cp, len); at += len) {
        if (cp >= 0xFF10 && cp <= 0xFF19) text.push_back(static_cast<char>('0' + (cp - 0xFF10)));
        else if (cp != ',' && cp != '_' && cp != ' ') text.append(trimmed, at, len);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    if (text.empty()) return std::nullopt;
    const size_t point = text.find('.');
    if (point != std::string::npos && text.find('.', point + 1) != std::string::npos) return std::nullopt;
    std::string integer = point == std::string::npos ? text : text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    // ".5" becomes 零点五.
    if (integer.empty()) integer = "0";
    // Anything else left, such as a letter or a second sign, means the segment is not a number.
    for (const char c : integer + fraction)
        if (!is_digit(c)) return std::nullopt;
    std::string out = negative ? "负" : "";
    if (!fraction.empty()) {
        const std::optional<uint64_t> value = digits_value(integer);
        if (!value) return std::nullopt;
        out += chinese_number_sections(*value) + "点" + digit_by_digit(fraction);
    } else if (integer.size() >= 2 && integer[0] == '0') {
        out += digit_by_digit(integer);
    } else {
        const std::optional<uint64_t> value = digits_value(integer);
        if (!value) return std::nullopt;
        out += chinese_number_sections(*value);
    }
    return out;
}

}  // namespace wexhollow_tts
