/*
 * Gives trim_copy, an owned string of what trim_view leaves of the text.
 */
#include "engine/director/director_records.hpp"

#include "engine/line_fields.hpp"

namespace wexhollow {

std::string trim_copy(std::string_view text) { return std::string(trim_view(text)); }

}  // namespace wexhollow
