#pragma once
// Kokoro voice files (KVO1): the magic "KVO1", rows and cols as little-endian
// uint32, then rows x cols little-endian float32, row-major; bytes after the
// table are ignored. Row r is the style for a phoneme text of r + 1 code points.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wexhollow_tts {

// The table, rows and cols; throws "WexhollowTTS: ..." naming the label for a
// buffer too small, a bad magic, a zero dimension or truncated data.
void parse_kvo1_voice(const uint8_t* data, uint64_t size, const std::string& label, std::vector<float>& table,
                      uint32_t& rows, uint32_t& cols);
// The whole file parsed, labelled with its path.
void read_kvo1_voice_file(const std::filesystem::path& path, std::vector<float>& table, uint32_t& rows,
                          uint32_t& cols);

}  // namespace wexhollow_tts
