#include "engine/llm/llm.hpp"

namespace wexhollow {

int32_t Timing::estimate_cached(double rate) const {
    if (cached_tokens >= 0) return cached_tokens;
    if (rate <= 0 || prompt_tokens <= 0) return 0;
    double fresh = rate * prompt_seconds;
    if (fresh >= prompt_tokens) return 0;  // the whole prompt fits in that time
    return prompt_tokens - static_cast<int32_t>(fresh + 0.5);
}

bool Llm::caches_prompt() { return true; }

Timing Llm::prefill_shared(std::string_view) { return Timing{}; }

uint64_t Llm::cached_tokens() { return 0; }

// A backend that cannot pause never calls the predicate.
void Llm::set_hold(std::function<bool()>) {}

}  // namespace wexhollow
