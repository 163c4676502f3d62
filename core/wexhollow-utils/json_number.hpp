#pragma once
// Whole numbers out of JSON that files and peers send. The JSON library
// converts any number to an integer type unchecked (undefined past the
// type's range), so such reads go through here.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace wexhollow {

// The value as a whole number from lowest to highest: an integer as it is, a
// fraction cut toward zero. None for anything that is not a number (booleans
// and texts too) and for a number outside the range.
std::optional<int64_t> json_whole_number(const nlohmann::json& value, int64_t lowest, int64_t highest);

// A member that json_whole_member refuses; the message names it and the range.
class JsonNumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The object's member `key` from lowest to highest, fallback when there is no
// such member (or no object). Throws JsonNumberError ("\"key\" is not a whole
// number from lowest to highest: <value>") for a member that is refused.
int64_t json_whole_member(const nlohmann::json& object, std::string_view key, int64_t fallback, int64_t lowest,
                          int64_t highest);

// The same over the whole range of Int.
template <typename Int>
constexpr bool fits_json_whole_number =
    std::is_integral_v<Int> && !std::is_same_v<Int, bool> && std::numeric_limits<Int>::max() <= INT64_MAX;

template <typename Int>
std::optional<Int> json_whole_number(const nlohmann::json& value) {
    static_assert(fits_json_whole_number<Int>);
    const auto n = json_whole_number(value, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max());
    if (!n) return std::nullopt;
    return static_cast<Int>(*n);
}

template <typename Int>
Int json_whole_member(const nlohmann::json& object, std::string_view key, Int fallback) {
    static_assert(fits_json_whole_number<Int>);
    return static_cast<Int>(
        json_whole_member(object, key, fallback, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
}

}  // namespace wexhollow
