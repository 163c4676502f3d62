#include "engine/llm/llm.hpp"

#include <algorithm>
#include <cstdint>

namespace wexhollow {

namespace {
thread_local bool within_piece = false;
}  // namespace

bool inside_a_piece() { return within_piece; }

InsideAPiece::InsideAPiece() : was_(within_piece) { within_piece = true; }

InsideAPiece::~InsideAPiece() { within_piece = was_; }

int32_t Timing::estimate_cached(double rate) const {
    if (cached_tokens >= 0) return cached_tokens;
    if (rate <= 0 || prompt_tokens <= 0) return 0;
    double fresh = rate * prompt_seconds;
    if (fresh >= prompt_tokens) return 0;  // the whole prompt fits in that time
    return prompt_tokens - static_cast<int32_t>(fresh + 0.5);
}

bool Llm::caches_prompt() { return true; }

// A server's log-probabilities come only where it was asked for them and keeps them.
bool Llm::reads_first_token_share() { return false; }

Timing Llm::prefill_shared(std::string_view, const PieceCallback&) { return Timing{}; }

void Llm::keep_stable_head(std::string_view) {}

uint64_t Llm::cached_tokens() { return 0; }

CachedPrefix Llm::cached_prefix(std::string_view) { return CachedPrefix{}; }

// A backend that cannot pause never calls the predicate.
void Llm::set_hold(std::function<bool()>) {}

// A backend behind an API does not show its tokeniser. English prose runs at
// about four bytes a token in these models' vocabularies and a message's
// turn markers at about five tokens, so a token for every three bytes and
// eight for each message (and the reply's opening) counts more, not fewer.
int32_t Llm::prompt_tokens(const std::vector<Message>& messages, const Options&) {
    int64_t count = 8;
    for (const auto& m : messages) count += 8 + static_cast<int64_t>((m.role.size() + m.content.size() + 2) / 3);
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

}  // namespace wexhollow
