/*
 * Reads single values from the short JSON configuration texts with regular expressions rather than
 * a JSON parser. Each reader builds a "key", colon, value pattern and takes the first match.
 * Numbers are matched as runs of sign, digit, dot and exponent characters, so a quoted, null or
 * array value counts as missing. Only json_int passes its match to nlohmann::json, to check that
 * it is whole and fits 32 bits.
 */
#include "diarization/config_json.hpp"

#include <nlohmann/json.hpp>

#include <regex>
#include <stdexcept>

#include "wexhollow-utils/json_number.hpp"

namespace wexhollow {

namespace {

bool find_value(const std::string& text, const std::string& key_pattern, const char* value_pattern,
                std::string& value) {
    // The regular expression is built anew on each call.
    const std::regex pattern("\"" + key_pattern + "\"\\s*:\\s*" + value_pattern);
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) return false;
    value = match[1].str();
    return true;
}

constexpr const char* kNumber = "([-+0-9.eE]+)";
constexpr const char* kBool = "(true|false)";
constexpr const char* kInteger = "([-+0-9]+)";

// Plain keys hold nothing a pattern reads specially but the dot.
std::string escape_key(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '.') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

double json_number(const std::string& text, const std::string& key) {
    std::string value;
    if (!find_value(text, escape_key(key), kNumber, value))
        throw std::runtime_error("json missing \"" + key + "\"");
    // A match with no digits, such as a lone "-", makes std::stod throw std::invalid_argument
    // rather than the missing-key error.
    return std::stod(value);
}

bool json_bool(const std::string& text, const std::string& key) {
    std::string value;
    if (!find_value(text, escape_key(key), kBool, value))
        throw std::runtime_error("json missing bool \"" + key + "\"");
    return value == "true";
}

bool json_try_bool(const std::string& text, const std::string& key, bool& target) {
    std::string value;
    if (!find_value(text, escape_key(key), kBool, value)) return false;
    target = value == "true";
    return true;
}

// key_pattern is used as given, unescaped, so callers must escape any dots themselves.
bool json_try_number(const std::string& text, const std::string& key_pattern, double& target) {
    std::string value;
    if (!find_value(text, key_pattern, kNumber, value)) return false;
    target = std::stod(value);
    return true;
}

bool json_int(const std::string& text, const std::string& key_pattern, int32_t& target) {
    std::string value;
    if (!find_value(text, key_pattern, kInteger, value)) return false;
    const auto n = json_whole_number<int32_t>(nlohmann::json::parse(value, nullptr, false));
    if (!n) {
        std::string key;
        // Removes the escapes so the message shows the plain key: "clustering\.threshold" becomes
        // "clustering.threshold".
        for (char c : key_pattern)
            if (c != '\\') key += c;
        throw std::runtime_error("json \"" + key + "\" is not a whole number of 32 bits: " + value);
    }
    target = *n;
    return true;
}

double segmentation_chunk_step(const std::string& text) {
    // Starts from a tenth of the chunk duration and keeps it only when chunk_step_sec is absent.
    // With the built-in text, 10.0 gives 1.0, and the listed 1.0 then replaces it.
    double step = json_number(text, "chunk_duration_sec") * 0.1;
    json_try_number(text, "chunk_step_sec", step);
    return step;
}

// The search for "fbank" and "weights" runs over the whole text after "input_names", not only over
// its list. The built-in ["fbank", "weights"] gives true.
bool detect_fbank_input_first(const std::string& text) {
    const size_t list = text.find("\"input_names\"");
    if (list == std::string::npos) return true;
    const size_t fbank = text.find("\"fbank\"", list);
    const size_t weights = text.find("\"weights\"", list);
    if (fbank == std::string::npos || weights == std::string::npos) return true;
    return fbank < weights;
}

}  // namespace wexhollow
