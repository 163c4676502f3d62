#pragma once
// What the engine's fronts over the speech library share: the exception for
// a negative result code and the option arrays handed to its loaders.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {

// A speech-library call returned a negative code; the message is the
// library's text for it.
class WexhollowException : public std::runtime_error {
public:
    explicit WexhollowException(const std::string& message) : std::runtime_error(message) {}
};

// The library's text for a code ("Unknown error" when it gives none).
std::string library_error_text(const char* text);

using OptionPair = std::pair<std::string, std::string>;

// Owned names and values and the option_t array pointing into them; keep the
// record alive for as long as the array is used (it is not copyable).
struct TranscriberOptionPairs {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<option_t> options;

    TranscriberOptionPairs() = default;
    TranscriberOptionPairs(const TranscriberOptionPairs&) = delete;
    TranscriberOptionPairs& operator=(const TranscriberOptionPairs&) = delete;
    TranscriberOptionPairs(TranscriberOptionPairs&&) = default;  // the strings' buffers move with them
    TranscriberOptionPairs& operator=(TranscriberOptionPairs&&) = default;
};

// "spelling_model_path" first when the path is not empty, then the pairs in order.
TranscriberOptionPairs transcriber_option_pairs(const std::string& spelling_model_path,
                                                const std::vector<OptionPair>& pairs);

}  // namespace wexhollow
