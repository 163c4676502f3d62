#include "engine/director/director_records.hpp"

#include "engine/line_fields.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

std::string trim_copy(std::string_view text) { return std::string(trim_view(text)); }

std::string trim_marks(std::string_view text) {
    constexpr std::string_view marks = " \t\n\v\f\r\"!',.:;?";
    const auto first = text.find_first_not_of(marks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(marks);
    return std::string(text.substr(first, last - first + 1));
}

bool cut_opening(std::string& text, std::span<const std::string_view> openings) {
    const std::string lower = to_lower(text);
    for (std::string_view opening : openings) {
        if (opening.size() < lower.size() && std::string_view(lower).starts_with(opening)) {
            text = trim_marks(std::string_view(text).substr(opening.size()));
            return true;
        }
    }
    return false;
}

bool cut_ending(std::string& text, std::span<const std::string_view> endings) {
    const std::string lower = to_lower(text);
    for (std::string_view ending : endings) {
        if (ending.size() < lower.size() && std::string_view(lower).ends_with(ending)) {
            text = trim_marks(std::string_view(text).substr(0, text.size() - ending.size()));
            return true;
        }
    }
    return false;
}

}  // namespace wexhollow
