/*
 * Turns a model's first reply token into the share of a yes against a no. The logits path
 * classifies each vocabulary id once with yes_no_tokens and then sums softmax mass over those ids.
 * The server path sums the probabilities of a token's listed alternatives instead.
 * read_first_token_share takes those alternatives from the first entry of a streamed list. Both
 * paths end in share_of, which gives no share when yes and no together carry too little mass.
 */
#include "engine/llm/yes_share.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// Below this, yes and no together are no answer the model means to give.
constexpr double kLeastAnswerMass = 0.01;

std::optional<double> share_of(double yes, double no, double all) {
    if (!(all > 0) || (yes + no) / all < kLeastAnswerMass) return std::nullopt;
    return yes / (yes + no);
}

}  // namespace

YesNoToken yes_no_token(std::string_view piece) {
    size_t at = 0;
    while (at < piece.size() && std::isspace(static_cast<unsigned char>(piece[at]))) ++at;
    std::string word;
    for (char c : piece.substr(at)) word.push_back(ascii_lower(c));
    if (word == "yes" || word == "ye" || word == "y") return YesNoToken::kYes;
    if (word == "no" || word == "n") return YesNoToken::kNo;
    return YesNoToken::kNeither;
}

YesNoTokens yes_no_tokens(int32_t vocabulary_size, const std::function<std::string(int32_t)>& text_of) {
    YesNoTokens tokens;
    for (int32_t id = 0; id < vocabulary_size; ++id) {
        YesNoToken kind = yes_no_token(text_of(id));
        if (kind == YesNoToken::kYes) tokens.yes.push_back(id);
        if (kind == YesNoToken::kNo) tokens.no.push_back(id);
    }
    return tokens;
}

std::optional<double> yes_share_of_logits(const float* logits, int32_t vocabulary_size, const YesNoTokens& tokens) {
    if (!logits || vocabulary_size <= 0) return std::nullopt;
    // Subtracting the largest logit before exp keeps every term at most 1, so the sum cannot
    // overflow; the shift cancels out of the ratio.
    const float top = *std::max_element(logits, logits + vocabulary_size);
    double all = 0;
    for (int32_t id = 0; id < vocabulary_size; ++id) all += std::exp(static_cast<double>(logits[id] - top));
    auto mass = [&](const std::vector<int32_t>& ids) {
        double sum = 0;
        for (int32_t id : ids)
            if (id >= 0 && id < vocabulary_size) sum += std::exp(static_cast<double>(logits[id] - top));
        return sum;
    };
    return share_of(mass(tokens.yes), mass(tokens.no), all);
}

std::optional<double> yes_share_of_alternatives(const nlohmann::json& alternatives) {
    if (!alternatives.is_array()) return std::nullopt;
    double yes = 0, no = 0;
    for (const auto& a : alternatives) {
        // One malformed entry discards the whole list, not just that entry.
        if (!a.is_object()) return std::nullopt;
        auto token = a.find("token");
        auto logprob = a.find("logprob");
        if (token == a.end() || !token->is_string() || logprob == a.end() || !logprob->is_number()) return std::nullopt;
        // A logprob above 0 is clamped to probability 1. The sums are set against a whole of 1, so
        // the 1% rule measures yes and no against the full distribution, not only the listed
        // alternatives.
        double p = std::exp(std::min(0.0, logprob->get<double>()));
        YesNoToken kind = yes_no_token(token->get_ref<const std::string&>());
        if (kind == YesNoToken::kYes) yes += p;
        if (kind == YesNoToken::kNo) no += p;
    }
    return share_of(yes, no, 1.0);
}

bool read_first_token_share(const nlohmann::json& tokens, std::optional<double>& share) {
    if (!tokens.is_array() || tokens.empty()) return false;
    const nlohmann::json& first = tokens.front();
    if (first.is_object()) {
        auto alternatives = first.find("top_logprobs");
        // With no object or no top_logprobs, `share` keeps its earlier value, and true still says
        // the first token was read.
        if (alternatives != first.end()) share = yes_share_of_alternatives(*alternatives);
    }
    return true;
}

}  // namespace wexhollow
