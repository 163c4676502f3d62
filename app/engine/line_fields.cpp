/*
 * Reads "key=value" items out of one log line by plain substring search. The value is the run of
 * text after the key, ending at the next space. The number, flag and digit helpers are built on
 * field_value or stand alone, and each turns an absent or malformed value into a fixed fallback
 * rather than an error.
 */
#include "engine/line_fields.hpp"

#include <cstdlib>

namespace wexhollow {

std::string_view trim_view(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && is_c_space(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && is_c_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string field_value(std::string_view line, std::string_view key) {
    // A line shorter than the key cannot contain it, so this returns empty before searching.
    if (line.size() < key.size()) return {};
    // The key is matched anywhere, even inside a longer key. For "gn=3 n=5" the key "n=" yields
    // "3".
    size_t at = line.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view rest = trim_view(line.substr(at + key.size()));
    // The value stops at a space only; a tab inside it stays part of the value. With no space,
    // npos takes the rest.
    size_t space = rest.find(' ');
    return std::string(rest.substr(0, space));
}

double field_number(std::string_view line, std::string_view key) {
    std::string value = field_value(line, key);
    if (value.empty()) return -1.0;
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    // No digits converted means no number. A literal "-1" also comes back as -1.0, which cannot be
    // told apart from absent.
    if (end == value.c_str()) return -1.0;
    return number;
}

bool field_flag(std::string_view line, std::string_view key) {
    return field_value(line, key) == "true";
}

LeadingDigits read_leading_digits(std::string_view text) {
    constexpr int64_t kMax = 2147483647;
    LeadingDigits out;
    int64_t value = 0;
    bool too_big = false;
    // Digits go on being counted after the value overflows. "2147483648x" gives count 10 and no
    // value, so the caller can still skip them.
    while (out.count < text.size() && text[out.count] >= '0' && text[out.count] <= '9') {
        if (!too_big) {
            value = value * 10 + (text[out.count] - '0');
            too_big = value > kMax;
        }
        ++out.count;
    }
    // No digits, or too many, leaves value empty rather than 0.
    if (out.count > 0 && !too_big) out.value = static_cast<int32_t>(value);
    return out;
}

bool all_ascii_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace wexhollow
