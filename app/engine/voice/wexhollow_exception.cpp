/*
 * Builds the option arrays handed to the speech library, each option_t pointing into strings owned
 * by the same OptionPairs. When a spelling model path is given, it goes ahead of the caller's
 * options.
 */
#include "engine/voice/wexhollow_exception.hpp"

namespace wexhollow {

OptionPairs::OptionPairs(OptionList pairs) : pairs_(std::move(pairs)) {
    options_.reserve(pairs_.size());
    for (const auto& [name, value] : pairs_) options_.push_back(option_t{name.c_str(), value.c_str()});
}

OptionPairs transcriber_option_pairs(std::string_view spelling_model_path, const OptionList& pairs) {
    OptionList all;
    if (!spelling_model_path.empty()) all.emplace_back("spelling_model_path", std::string(spelling_model_path));
    all.insert(all.end(), pairs.begin(), pairs.end());
    return OptionPairs(std::move(all));
}

}  // namespace wexhollow
