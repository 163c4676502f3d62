#pragma once
// The Lua chunks the engine hands the game's mod as hook files, and the
// quoting that keeps any outside text inside its string literal.
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/routine_spot.hpp"

namespace wexhollow {

// A Lua string literal of the text: backslash and double quote escaped, a
// line feed as \n, every other control byte (CR included) as \ddd.
std::string lua_quote(std::string_view text);
// The same with carriage returns dropped, for the words heard.
std::string quote_text_literal(std::string_view text);

// "return Wexhollow.Teleport(soul, name, { {start, end, x, y, z}, ... })".
std::string teleport_lua(std::string_view soul, std::string_view name, const std::vector<RoutineSpot>& spots);
// Switches the quests on or off and returns "quests on: <n> changed".
std::string quest_switch_lua(const std::vector<std::string>& quest_ids, bool on);
std::string quest_all_lua(bool on);
// who is "henry" (the player's line) or "npc" (the closing line).
std::string spoken_lua(std::string_view who);
std::string say_heard_lua(std::string_view words, bool done);
std::string say_deaf_lua();
// Shown in the game when the mod and the engine know different quests.
std::string quest_set_warning_lua();

}  // namespace wexhollow
