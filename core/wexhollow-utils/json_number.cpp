/*
 * Reads JSON numbers into int64_t with an explicit range check, because the library's own
 * conversion is unchecked. json_whole_number sorts the stored number into unsigned, signed or
 * floating, narrows it to int64_t and then bounds it. json_whole_member looks the member up and
 * turns a refusal into a JsonNumberError.
 */
#include "wexhollow-utils/json_number.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace wexhollow {

std::optional<int64_t> json_whole_number(const nlohmann::json& value, int64_t lowest, int64_t highest) {
    int64_t n = 0;
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        // Checked before the cast to int64_t, so a value above INT64_MAX is refused rather than
        // wrapped. A negative highest admits no unsigned value at all.
        if (highest < 0 || u > static_cast<uint64_t>(highest)) return std::nullopt;
        n = static_cast<int64_t>(u);
    } else if (value.is_number_integer()) {
        n = value.get<int64_t>();
    } else if (value.is_number_float()) {
        const double cut = std::trunc(value.get<double>());
        // -2^63 and 2^63 are exact doubles; int64_t holds [-2^63, 2^63).
        if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) return std::nullopt;
        n = static_cast<int64_t>(cut);
    } else {
        return std::nullopt;
    }
    // This also applies lowest to the unsigned branch: 5 is refused for a range from 10.
    if (n < lowest || n > highest) return std::nullopt;
    return n;
}

int64_t json_whole_member(const nlohmann::json& object, std::string_view key, int64_t fallback, int64_t lowest,
                          int64_t highest) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (const auto n = json_whole_number(*it, lowest, highest)) return *n;
    // ASCII only, so that a cut never splits a character.
    std::string shown = it->dump(-1, ' ', true);
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    throw JsonNumberError("\"" + std::string(key) + "\" is not a whole number from " + std::to_string(lowest) +
                          " to " + std::to_string(highest) + ": " + shown);
}

}  // namespace wexhollow
