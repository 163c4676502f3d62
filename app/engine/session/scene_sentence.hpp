#pragma once
// The moment as the NPC sees it, in plain second-person sentences: the time
// of day and the weather, indoors or out, what it is doing, and how the
// player comes up to it.
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene.hpp"

namespace wexhollow {

std::string scene_sentence(const Approach& approach, std::string_view clause);
// Empty for an hour below 0 or above 24.
std::string daypart(double hour);
// Empty for an unknown (negative) rain value.
std::string weather_words(double rain);
std::string wealth_words(double charisma);
// "A", "A and B", "A, B, and C".
std::string join_with_and(const std::vector<std::string>& phrases);

}  // namespace wexhollow
