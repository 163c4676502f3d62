#include "engine/llm/canned_llm.hpp"

#include <algorithm>

namespace wexhollow {

Timing CannedLlm::chat(const std::vector<Message>&, const Options& options, const PieceCallback& on_piece) {
    // Warm-ups ask for one token: they get nothing and use up no turn.
    if (options.reply_tokens <= 1) return Timing{};
    ++turn_;
    std::string reply = "This is canned turn " + std::to_string(turn_) +
                        ", standing in for something a model would have said. If you can read this, the mod "
                        "found the file and said the words.";
    std::string_view all(reply);
    for (size_t at = 0; at < all.size(); at += 16) on_piece(all.substr(at, std::min<size_t>(16, all.size() - at)));
    return Timing{};
}

std::string CannedLlm::describe() { return "canned replies, no model"; }

}  // namespace wexhollow
