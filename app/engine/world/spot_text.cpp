/*
 * Parses the two text forms the quest routine lines use: a labelled map position and an "hh:mm"
 * clock time. Both rest on two small readers over strtod and strtol that reject text with no
 * leading number or with a value out of range.
 */
#include "engine/world/spot_text.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace wexhollow {

namespace {

// The copy gives strtod a NUL-terminated string. errno is cleared first so that an ERANGE left
// over from an earlier call is not taken for an overflow. Leading blanks are skipped and trailing
// text is accepted, so "3.5m" reads as 3.5.
std::optional<double> read_double(std::string_view text) {
    std::string copy(text);
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || errno == ERANGE) return std::nullopt;
    return value;
}

std::optional<long> read_int(std::string_view text) {
    std::string copy(text);
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(copy.c_str(), &end, 10);
    if (end == copy.c_str() || errno == ERANGE) return std::nullopt;
    return value;
}

}  // namespace

LabelledSpot parse_spot(std::string_view text) {
    LabelledSpot spot;
    size_t at = text.rfind('@');
    if (at == std::string_view::npos) return spot;
    std::string_view position = text.substr(at + 1);
    size_t comma = position.find(',');
    if (comma == std::string_view::npos) return spot;
    auto x = read_double(position.substr(0, comma));
    auto y = read_double(position.substr(comma + 1));
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return spot;
    std::string_view label = text.substr(0, at);
    if (size_t first = label.find('@'); first != std::string_view::npos) label = label.substr(first + 1);
    spot.label = std::string(label);
    spot.x = *x;
    spot.y = *y;
    spot.ok = true;
    return spot;
}

// Worked values: "7:05" is 425 and "24:59" is 1499, clamped to 1440. "25:00", "7:60", "" and
// "noon" all give the fallback.
int parse_clock_minutes(std::string_view text, int fallback) {
    size_t colon = text.find(':');
    if (text.empty() || colon == std::string_view::npos) return fallback;
    auto hours = read_int(text.substr(0, colon));
    auto minutes = read_int(text.substr(colon + 1));
    if (!hours || !minutes || *hours < 0 || *hours > 24 || *minutes < 0 || *minutes > 59) return fallback;
    return static_cast<int>(std::clamp(*hours * 60 + *minutes, 0L, 1440L));
}

}  // namespace wexhollow
