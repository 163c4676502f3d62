#include "engine/director/director_records.hpp"

#include "engine/line_fields.hpp"

namespace wexhollow {

std::string trim_copy(std::string_view text) { return std::string(trim_view(text)); }

std::string trim_marks(std::string_view text) {
    constexpr std::string_view marks = " \t\n\v\f\r\"!',.:;?";
    const auto first = text.find_first_not_of(marks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(marks);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace wexhollow
