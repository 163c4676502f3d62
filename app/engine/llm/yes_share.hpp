#pragma once
// The model's share of a yes against a no at the first reply token,
// P(yes) / (P(yes) + P(no)), read from its logits or from the top
// log-probabilities a server sends with that token.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

// The alternatives a server is asked for beside each token (OpenAI's most).
inline constexpr int kYesShareAlternatives = 20;

enum class YesNoToken { kNeither, kYes, kNo };

// "yes", "ye" and "y" are a yes, "no" and "n" a no, in any case and with
// leading white space dropped; every other token is neither ("Now" too).
YesNoToken yes_no_token(std::string_view piece);

// The ids of a vocabulary's yes and no tokens, from the text of each id.
struct YesNoTokens {
    std::vector<int32_t> yes;
    std::vector<int32_t> no;
};
YesNoTokens yes_no_tokens(int32_t vocabulary_size, const std::function<std::string(int32_t)>& text_of);

// The share from the logits of the first reply token; none when yes and no
// together are less than 1% likely (the model means to say something else).
std::optional<double> yes_share_of_logits(const float* logits, int32_t vocabulary_size, const YesNoTokens& tokens);

// The share from a token's top alternatives, [{"token": ..., "logprob": ...}]
// as OpenAI-compatible servers and Ollama send them; none on the same rule,
// or when the list is not of that shape.
std::optional<double> yes_share_of_alternatives(const nlohmann::json& alternatives);

// A reply's log-probabilities, [{"token", "logprob", "top_logprobs": [...]}, ...]
// as both kinds of server stream them: false while the list holds no token
// yet; else the share at its first token goes to `share` (none when it came
// without alternatives) and the reply's first token has been read.
bool read_first_token_share(const nlohmann::json& tokens, std::optional<double>& share);

}  // namespace wexhollow
