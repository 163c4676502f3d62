#pragma once
// Speech written to WAV files, and the one sound effect made from arithmetic
// alone: footsteps in a cellar.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace wexhollow {

// 16-bit mono PCM WAV through a ".part" file and a rename, so a failed write
// keeps the earlier file. Throws "voice: nothing to write" (no samples or a
// rate below 1) or "cannot write " + path.
void write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples, int32_t rate);

// "cellar_footsteps" for the seconds asked (12 when not above 0; 1 to 30) at
// the rate; empty for another name or a rate below 1. heel_starts, when
// given, gets the sample at which each footstep's heel begins.
std::vector<int16_t> synth_sound_effect(std::string_view name, double seconds, int32_t rate,
                                        std::vector<uint64_t>* heel_starts = nullptr);

}  // namespace wexhollow
