#pragma once
// The key that names a spoken line, its lip file names, and the text blocks
// the game mod reads from those files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/voice/facial_clips.hpp"
#include "engine/voice/mouth_shapes.hpp"

namespace wexhollow {

// Hash (mod 2^19 - 1) of the actor word, one space and the text's words
// joined by single spaces.
std::uint32_t line_key(std::string_view actor, std::string_view text);

// "lip_<key>_<part>.txt"
std::string lip_file_name(std::uint32_t key, int part);

// Every block starts "lip <name> <key>"; names and clips of any length fit.
std::string write_lip_cues(std::string_view name, std::uint32_t key, const LipPlan& plan);
std::string write_mouth_line(std::string_view name, std::uint32_t key, const std::vector<TimedShape>& shapes);
std::string write_lip_stop(std::string_view name, std::uint32_t key);

}  // namespace wexhollow
