/*
 * Parses the ZipVoice token table and model configuration from raw bytes, and maps a language tag
 * to a G2P dialect name. Each reader tolerates bad input: token lines that do not parse are
 * dropped, and the configuration reader falls back to 100 when feat_dim is missing or not numeric.
 * It gives -1 only for a number that does not fit in 32 bits. The three functions share no state
 * and can be called in any order.
 */
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_files.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {

ZipVoiceTokenMap read_zipvoice_tokens(std::string_view bytes) {
    ZipVoiceTokenMap map;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        // On a last line with no newline, end is bytes.size(), so pos becomes size() + 1 and the
        // loop stops.
        pos = end + 1;
        // Drops a trailing CR so CRLF files give the same tokens and numbers as LF files.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t tab = line.find('\t');
        // Lines with no tab, or nothing after it, are skipped. The token is everything before the
        // first tab, so it can be empty but cannot hold a tab.
        if (tab == std::string_view::npos || tab + 1 >= line.size()) continue;
        // Copied into a std::string because strtoll needs a NUL-terminated buffer.
        const std::string number(line.substr(tab + 1));
        errno = 0;
        char* stop = nullptr;
        const long long value = std::strtoll(number.c_str(), &stop, 10);
        // strtoll skips leading blanks and stops at the first non-digit, so "12x" reads as 12.
        // Only a field with no digits or an out-of-range value drops the line; for example
        // "a\t3000000000" is skipped.
        if (stop == number.c_str() || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max())
            continue;
        // operator[] overwrites, so a repeated token keeps the id from its last line.
        map[std::string(line.substr(0, tab))] = static_cast<int32_t>(value);
    }
    return map;
}

int64_t read_zipvoice_feat_dim(std::string_view bytes) {
    const nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return 100;
    const auto model = doc.find("model");
    if (model == doc.end() || !model->is_object()) return 100;
    const auto dim = model->find("feat_dim");
    if (dim == model->end()) return 100;
    // A JSON boolean is read as 1 or 0, not as the default.
    if (dim->is_boolean()) return dim->get<bool>() ? 1 : 0;
    if (dim->is_number_unsigned()) {
        const uint64_t value = dim->get<uint64_t>();
        // For example 4294967396 would wrap to 100 in 32 bits; it gives -1 instead.
        return value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int64_t>(value);
    }
    if (dim->is_number_integer()) {
        const int64_t value = dim->get<int64_t>();
        return value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max() ? -1 : value;
    }
    if (dim->is_number_float()) {
        // Converting a value outside 32 bits would be undefined.
        const double value = std::trunc(dim->get<double>());
        // The negated test rejects every value not inside the range; 99.9 truncates to 99.
        if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())) return -1;
        return static_cast<int64_t>(value);
    }
    // Strings, arrays, objects and null fall back to the default.
    return 100;
}

std::string zipvoice_g2p_dialect(std::string_view language) {
    std::string key = trim_ascii_whitespace(language);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == ' ' || c == '-') c = '_';
    }
    // Letters are lower-cased and spaces and hyphens become underscores, so "EN-GB" and "en gb"
    // both give en_gb. Every other tag, including an empty one, gives en_us.
    return key == "en_gb" ? "en_gb" : "en_us";
}

}  // namespace wexhollow_tts
