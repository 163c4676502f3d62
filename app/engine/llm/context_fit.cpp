#include "engine/llm/context_fit.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace wexhollow {

namespace {

using TokensWithout = std::function<int64_t(size_t left_out)>;

int64_t prompt_room(const Options& options) {
    return static_cast<int64_t>(options.context_tokens) - std::max<int32_t>(0, options.reply_tokens);
}

// The fewest units in [from, most] to leave out for the prompt to count at
// most limit tokens, or most when none does. Leaving out more never counts
// more, so halving the span finds it in a few counts of the prompt.
size_t fewest_left_out(size_t from, size_t most, int64_t limit, const TokensWithout& tokens_without) {
    if (from >= most || tokens_without(from) <= limit) return std::min(from, most);
    size_t over = from, fits = most;  // tokens_without(over) > limit
    while (fits - over > 1) {
        size_t mid = over + (fits - over) / 2;
        (tokens_without(mid) <= limit ? fits : over) = mid;
    }
    return fits;
}

}  // namespace

std::vector<Message> fit_history(Llm& llm, const Options& options, std::vector<Message> messages, size_t& left_out) {
    if (messages.size() < 3) return messages;  // no history
    const size_t history = messages.size() - 2;
    // The history position where each exchange begins, then the history's end.
    std::vector<size_t> starts;
    for (size_t i = 0; i < history; ++i)
        if (i == 0 || messages[1 + i].role != "assistant" || messages[i].role != "user") starts.push_back(i);
    starts.push_back(history);
    const size_t all = starts.size() - 1;

    auto without = [&](size_t exchanges) {
        std::vector<Message> kept;
        kept.reserve(messages.size() - starts[exchanges]);
        kept.push_back(messages.front());
        kept.insert(kept.end(), messages.begin() + static_cast<std::ptrdiff_t>(1 + starts[exchanges]), messages.end());
        return kept;
    };
    TokensWithout tokens_without = [&](size_t exchanges) { return llm.prompt_tokens(without(exchanges), options); };

    // Earlier prompts' cut, moved on to an exchange's beginning.
    size_t from = std::min<size_t>(all, std::lower_bound(starts.begin(), starts.end(), left_out) - starts.begin());
    const int64_t limit = prompt_room(options);
    size_t n = from;
    if (from < all && tokens_without(from) > limit) {
        int64_t bare = tokens_without(all);
        if (bare > limit) return without(all);
        n = fewest_left_out(from + 1, all, bare + (limit - bare) / 2, tokens_without);
    }
    left_out = starts[n];
    messages.erase(messages.begin() + 1, messages.begin() + static_cast<std::ptrdiff_t>(1 + starts[n]));
    return messages;
}

bool prompt_fits(Llm& llm, const Options& options, const std::vector<Message>& messages) {
    return llm.prompt_tokens(messages, options) <= prompt_room(options);
}

}  // namespace wexhollow
