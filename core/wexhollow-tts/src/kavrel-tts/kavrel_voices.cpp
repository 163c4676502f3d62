/*
 * Reads Kavrel voice data: whole asset files, the voices.json catalogue and safetensors-style
 * voice files. The catalogue comes from a memory entry in the file map, or else from disk under
 * the g2p root. A voice file's 8-byte header length, JSON header and float32 payload are all
 * checked before the [1, D, frames] tensor is transposed to frame-major. The catalogue reader and
 * the asset reader share one presence test, which treats only a missing path as absent. Faults in
 * the data raise "KavrelTTS:" runtime errors, while JSON and file system errors propagate as their
 * libraries throw them.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_voices.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Regular file or not; a status error other than "not found" is thrown.
bool voice_file_present(const fs::path& path) {
    // The non-throwing status call turns a missing path into false instead of an exception; any
    // other status error is rethrown with the path.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("status", path, ec);
    // A directory or any other non-regular file counts as absent.
    return !ec && fs::is_regular_file(status);
}

// A non-object element, a missing key or a non-string value all give an empty string, which the
// catalogue reader uses to drop entries lacking an id or a file.
std::string string_member(const json& element, const char* key) {
    if (!element.is_object()) return {};
    auto it = element.find(key);
    if (it == element.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

[[noreturn]] void shape_error(int32_t dim) {
    throw std::runtime_error("KavrelTTS: speaker_wavs must have shape [1, " + std::to_string(dim) + ", frames]");
}

[[noreturn]] void data_error() { throw std::runtime_error("KavrelTTS: speaker_wavs data is truncated"); }

}  // namespace

std::vector<uint8_t> read_kavrel_asset_file(const fs::path& path, const std::string& label) {
    if (!voice_file_present(path))
        throw std::runtime_error("KavrelTTS: missing " + label + " " + path.string());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("KavrelTTS: cannot open " + path.string());
    // The whole stream is read in binary mode; an empty file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<KavrelVoiceEntry> read_kavrel_voices_json(const WexhollowG2POptions& g2p,
                                                      const wexhollow::FileInformationMap& files) {
    static const std::string key = "kavrel/voices.json";
    std::vector<uint8_t> bytes;
    auto it = files.find(key);
    // A memory entry with data and a non-zero size wins over any path; an entry with an empty
    // path, or no entry at all, falls back to the key joined to the g2p root.
    if (it != files.end() && it->second.memory_data && it->second.memory_size > 0) {
        bytes.assign(it->second.memory_data, it->second.memory_data + it->second.memory_size);
    } else {
        fs::path path = (it != files.end() && !it->second.path.empty()) ? join_g2p_root(g2p, it->second.path)
                                                                         : join_g2p_root(g2p, key);
        // A catalogue absent on disk is not an error: the caller gets an empty list.
        if (!voice_file_present(path)) return {};
        bytes = read_kavrel_asset_file(path, "voices.json");
    }
    // Exceptions are on and comments are not ignored, so malformed JSON throws here.
    const json root = json::parse(bytes.begin(), bytes.end(), nullptr, true, false);
    // Accepts either an object with a "voices" member or the collection itself at the root.
    const json& holder = (root.is_object() && root.contains("voices")) ? root["voices"] : root;

    std::vector<KavrelVoiceEntry> entries;
    auto add = [&entries](const json& element) {
        KavrelVoiceEntry e{string_member(element, "id"),     string_member(element, "name"),
                           string_member(element, "locale"), string_member(element, "gender"),
                           string_member(element, "description"), string_member(element, "file")};
        if (!e.id.empty() && !e.file.empty()) entries.push_back(std::move(e));
    };
    // An array yields its elements and an object yields its values; a lone non-null scalar goes
    // through add, which drops it because it has no string members.
    if (holder.is_array() || holder.is_object()) {
        for (const json& element : holder) add(element);
    } else if (!holder.is_null()) {
        add(holder);
    }
    return entries;
}

std::vector<float> read_kavrel_voice_file(const uint8_t* data, size_t size, int32_t audio_prompt_dim,
                                          int32_t& frames) {
    if (size < 8) throw std::runtime_error("KavrelTTS: voice file is too short");
    uint64_t header_size = 0;
    // The first 8 bytes are the header length, least significant byte first; for example, bytes 10
    // 00 00 00 00 00 00 00 give 16.
    for (int i = 7; i >= 0; --i) header_size = (header_size << 8) | data[i];
    // The length is compared against size - 8 instead of being added to 8, so a huge length cannot
    // wrap around.
    if (header_size > size - 8) throw std::runtime_error("KavrelTTS: voice file header is truncated");
    const json header = json::parse(data + 8, data + 8 + header_size, nullptr, true, false);
    if (!header.is_object() || !header.contains("speaker_wavs"))
        throw std::runtime_error("KavrelTTS: voice file has no speaker_wavs tensor");
    const json& tensor = header["speaker_wavs"];
    const std::string dtype = tensor.value("dtype", std::string());
    if (dtype != "F32") throw std::runtime_error("KavrelTTS: speaker_wavs must be float32");

    const int32_t dim = audio_prompt_dim;
    if (!tensor.contains("shape")) shape_error(dim);
    const auto shape = tensor["shape"].get<std::vector<int64_t>>();
    // Only a single batch with exactly audio_prompt_dim channels and 1 to INT32_MAX frames is
    // accepted, so the frame count fits the out parameter.
    if (shape.size() != 3 || shape[0] != 1 || shape[1] != dim || shape[2] < 1 ||
        shape[2] > std::numeric_limits<int32_t>::max())
        shape_error(dim);
    const int64_t count = shape[2];

    if (!tensor.contains("data_offsets")) data_error();
    const auto offsets = tensor["data_offsets"].get<std::vector<uint64_t>>();
    if (offsets.size() != 2 || offsets[0] > offsets[1]) data_error();
    const uint64_t begin = offsets[0];
    const uint64_t end = offsets[1];
    // dim and count are below 2^31, so their product times 4 stays below 2^64.
    const uint64_t bytes_needed = static_cast<uint64_t>(dim) * static_cast<uint64_t>(count) * 4;
    const uint64_t data_start = 8 + header_size;
    // Offsets are relative to the data area after the header. The span must be exactly dim ×
    // frames × 4 bytes and end inside the buffer; for example, dim 32 with 100 frames needs 12800
    // bytes.
    if (end - begin != bytes_needed || end > size - data_start) data_error();

    const size_t d_count = static_cast<size_t>(dim);
    const size_t f_count = static_cast<size_t>(count);
    std::vector<float> voice(d_count * f_count);
    const uint8_t* stored = data + data_start + begin;
    // Stored order is channel-major, and each value goes to voice[f * D + d] so that a frame's D
    // floats sit together. With D 2 and 3 frames, the value (d 1, f 0) at byte 12 lands in
    // voice[1]; memcpy avoids unaligned float reads.
    for (size_t d = 0; d < d_count; ++d)
        for (size_t f = 0; f < f_count; ++f)
            std::memcpy(&voice[f * d_count + d], stored + 4 * (d * f_count + f), sizeof(float));
    // frames is written only after every check has passed, so a throw leaves the caller's value
    // untouched.
    frames = static_cast<int32_t>(count);
    return voice;
}

}  // namespace wexhollow_tts
