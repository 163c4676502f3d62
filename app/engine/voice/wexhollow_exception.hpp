#pragma once
// The voice's hold on the speech library's C interface: the error of a call
// that failed, and option arrays that own their texts.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {

class WexhollowException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using OptionList = std::vector<std::pair<std::string, std::string>>;

// Copies of every name and value and an option_t array over them, valid for
// as long as the record lives.
class OptionPairs {
public:
    explicit OptionPairs(OptionList pairs);
    OptionPairs(const OptionPairs&) = delete;
    OptionPairs& operator=(const OptionPairs&) = delete;

    const option_t* data() const { return options_.empty() ? nullptr : options_.data(); }
    uint64_t size() const { return options_.size(); }
    const OptionList& pairs() const { return pairs_; }

private:
    OptionList pairs_;
    std::vector<option_t> options_;
};

// ("spelling_model_path", path) first when the path is not empty, then the
// pairs in their order.
OptionPairs transcriber_option_pairs(std::string_view spelling_model_path, const OptionList& pairs);

}  // namespace wexhollow
