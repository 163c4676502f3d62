#pragma once
// Synthesized speech saved as a 24000 Hz mono 16-bit WAV file.
#include <filesystem>
#include <span>

namespace wexhollow_tts {

// Missing parent folders are made; NaN and infinite samples are written as
// 0. Written under path + ".part" and renamed, so a failure leaves no file;
// a count the header's sizes cannot hold is refused before anything is written.
void write_wav_mono_pcm16(const std::filesystem::path& path, std::span<const float> samples);

}  // namespace wexhollow_tts
