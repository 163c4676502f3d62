#pragma once
// The lines by which a player offers an NPC help, compared with what the
// player says to tell an offer that the offer pattern misses.
#include <array>
#include <string_view>

namespace wexhollow {

extern const std::array<std::string_view, 16> help_offer_phrases;

}  // namespace wexhollow
