/*
 * Turns float speech samples into a 24000 Hz mono 16-bit WAV and saves it. The sample count is
 * checked first, then the parent folder is made. The bytes are built with a per-sample converter
 * and handed to a part-file writer, and the step that failed picks the error message.
 */
#include "wexhollow-tts/src/wexhollow-tts/tts_wav_writer.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "wexhollow-utils/part_file.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow_tts {
namespace {

// Non-finite samples become 0, and the rest are clamped to [-1, 1] before scaling, so the cast
// cannot overflow. For example, 0.5 becomes 16383.5, which nearbyint rounds to 16384 in the
// default rounding mode. -1 becomes -32767, so -32768 is never produced.
int16_t to_pcm16(float sample) {
    if (!std::isfinite(sample)) sample = 0.0f;
    sample = std::fmin(std::fmax(sample, -1.0f), 1.0f);
    return static_cast<int16_t>(std::nearbyint(sample * 32767.0f));
}

}  // namespace

void write_wav_mono_pcm16(const std::filesystem::path& path, std::span<const float> samples) {
    if (!wexhollow::wav_mono_pcm16_fits(samples.size()))
        throw std::runtime_error("write_wav_mono_pcm16: too many samples for a WAV file (" +
                                 std::to_string(samples.size()) + ")");
    if (const auto parent = path.parent_path(); !parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) throw std::filesystem::filesystem_error("create_directories", parent, error);
    }
    const auto bytes = wexhollow::wav_mono_pcm16_bytes(samples.data(), samples.size(), 24000, to_pcm16);
    const wexhollow::PartFileWrite result = wexhollow::write_part_file(path, bytes.data(), bytes.size());
    // A failed open gets its own message; any later failed step gets the generic write message.
    if (result.failed_step == wexhollow::PartFileWrite::open)
        throw std::runtime_error("write_wav_mono_pcm16: cannot open " + path.string());
    if (!result.ok()) throw std::runtime_error("write_wav_mono_pcm16: cannot write " + path.string());
}

}  // namespace wexhollow_tts
