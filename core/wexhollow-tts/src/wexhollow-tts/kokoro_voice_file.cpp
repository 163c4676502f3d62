/*
 * Checks a KVO1 voice table in a byte buffer and copies it out, and reads a whole file into such a
 * buffer for that check. Every failure throws a runtime_error carrying the label, and the outputs
 * are written only after all checks have passed.
 */
#include "wexhollow-tts/src/wexhollow-tts/kokoro_voice_file.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace wexhollow_tts {

namespace fs = std::filesystem;

void parse_kvo1_voice(const uint8_t* data, uint64_t size, const std::string& label, std::vector<float>& table,
                      uint32_t& rows, uint32_t& cols) {
    if (!data || size < 12) throw std::runtime_error("WexhollowTTS: voice buffer too small (" + label + ")");
    if (std::memcmp(data, "KVO1", 4) != 0)
        throw std::runtime_error("WexhollowTTS: bad magic (" + label + ") (expected KVO1)");
    uint32_t r = 0, c = 0;
    std::memcpy(&r, data + 4, 4);
    std::memcpy(&c, data + 8, 4);
    if (r == 0 || c == 0) throw std::runtime_error("WexhollowTTS: invalid voice header (" + label + ")");
    // Both below 2^32, so the product and 4 times it fit in 64 bits.
    const uint64_t count = static_cast<uint64_t>(r) * c;
    // The first test keeps 4 * count from wrapping. The second needs the whole table after the
    // 12-byte header: for example, 510 rows of 256 floats need 522240 bytes, so 522252 bytes in
    // all.
    if (count > (std::numeric_limits<uint64_t>::max() - 12) / 4 || size - 12 < 4 * count)
        throw std::runtime_error("WexhollowTTS: truncated voice data (" + label + ")");
    table.resize(count);
    std::memcpy(table.data(), data + 12, 4 * count);
    rows = r;
    cols = c;
}

void read_kvo1_voice_file(const fs::path& path, std::vector<float>& table, uint32_t& rows, uint32_t& cols) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("WexhollowTTS: cannot open voice file " + path.string());
    // A short or empty file still reaches the parser and fails there.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    parse_kvo1_voice(bytes.data(), bytes.size(), path.string(), table, rows, cols);
}

}  // namespace wexhollow_tts
