/*
 * Turns the speech library's error text into strings and builds its loader options as owned name
 * and value strings with an option_t array pointing into them.
 */
#include "engine/voice/speech_library.hpp"

namespace wexhollow {

std::string library_error_text(const char* text) {
    // A null or empty text gives "Unknown error".
    if (text == nullptr || *text == '\0') return "Unknown error";
    return text;
}

TranscriberOptionPairs transcriber_option_pairs(const std::string& spelling_model_path,
                                                const std::vector<OptionPair>& pairs) {
    TranscriberOptionPairs out;
    const size_t count = pairs.size() + (spelling_model_path.empty() ? 0 : 1);
    out.names.reserve(count);
    out.values.reserve(count);
    if (!spelling_model_path.empty()) {
        out.names.emplace_back("spelling_model_path");
        out.values.push_back(spelling_model_path);
    }
    for (const auto& [name, value] : pairs) {
        out.names.push_back(name);
        out.values.push_back(value);
    }
    out.options.reserve(count);
    // The pointer array is built only after both string vectors are complete, since a later
    // push_back could move the strings and leave dangling c_str pointers.
    for (size_t i = 0; i < count; ++i) out.options.push_back(option_t{out.names[i].c_str(), out.values[i].c_str()});
    return out;
}

}  // namespace wexhollow
