#pragma once
// Text that is only counted, never read: prompts of a chosen length for the
// model benchmarks.
#include <string>
#include <string_view>

namespace wexhollow::bench {

inline constexpr std::string_view kPromptFiller =
    "The road from Rattay to Sasau follows the river, and a carter who leaves at first light will reach the "
    "monastery gate before the bell, unless the ford above the mill is running high. Millers keep dogs. Bakers "
    "keep cats. The smith keeps neither and says so to anybody who stands still long enough to hear it. ";

// The nonce, which keeps a model's cache from serving the text, then
// `filler_chars` characters of filler.
inline std::string filled_text(const std::string& nonce, size_t filler_chars) {
    std::string text = nonce;
    while (text.size() < nonce.size() + filler_chars) text += kPromptFiller;
    text.resize(nonce.size() + filler_chars);
    return text;
}

}  // namespace wexhollow::bench
