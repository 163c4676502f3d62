#pragma once
// Which voice an NPC speaks in: a Kavrel voice that stays the same for a
// soul from run to run, and the game's code of its voice actor.
#include <cstdint>
#include <string>
#include <string_view>

namespace wexhollow {

// The women's table for exactly "female", else the men's; the row of the
// age band, else the any-age row; the voice picked by FNV-1a of the seed.
std::string pick_kavrel_voice(std::string_view gender, std::string_view age_label, std::string_view seed);

// The code of a game voice-actor number; empty when the number is not known.
std::string voice_code_for_number(int32_t number);

}  // namespace wexhollow
