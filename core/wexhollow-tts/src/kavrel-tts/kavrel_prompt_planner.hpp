#pragma once
// Cutting a text into the prompts that one Kavrel generation speaks each:
// short sentences packed together, overlong ones split near their middle at a
// sentence or clause end where one leaves enough on both sides.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

using KavrelTokenCounter = std::function<int32_t(std::string_view)>;

struct KavrelPromptText {
    std::string text;
    int32_t word_count = 0;
};

// The words joined by single spaces, the first letter raised and a full stop
// after a final letter or digit.
KavrelPromptText kavrel_prompt_text(std::string_view prompt);

// The prompts in text order; none is empty. The counter's exceptions pass through.
std::vector<std::string> kavrel_split_prompts(std::string_view text, const KavrelTokenCounter& count_tokens,
                                              int32_t packing_limit, int32_t maximum);

// The word after which to cut (the boundary nearest the middle of the token
// total among those after a word ending in one of `end_characters`, leaving
// at least `minimum_share` tokens on each side), or none.
std::optional<size_t> kavrel_best_prompt_split(const std::vector<std::string>& words,
                                               const std::vector<int64_t>& running_totals, int64_t minimum_share,
                                               std::string_view end_characters);

}  // namespace wexhollow_tts
