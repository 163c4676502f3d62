#pragma once
// A streamed event or line that the JSON parser refuses only for its
// log-probabilities (a number out of range, a lone surrogate) still carries
// its reply: the "logprobs" members are cut out of the text so that the rest
// can be read again, without a share of a yes.
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow {

// The text with every "logprobs" member (key, value and one comma) taken
// out, at any depth; nullopt when it holds none, or when the text around one
// is not well enough formed to find where its value ends. One pass over the
// text, no recursion.
std::optional<std::string> without_logprobs(std::string_view text);

}  // namespace wexhollow
