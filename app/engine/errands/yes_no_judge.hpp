#pragma once
// One YES/NO question about a conversation put to the model, the options it
// is asked with, and the reading of its answer: the model's share of a yes
// against a no where the backend gives one, else its one-word text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/llm/llm.hpp"
#include "engine/options.hpp"

namespace wexhollow {

enum Verdict { kVerdictYes = 0, kVerdictNo = 1, kVerdictUnclear = 2 };

// A yes only at a share of at least this, a no at most that; between, the
// model is not sure enough to change the game, and the verdict is unclear.
inline constexpr double kYesShareAtLeast = 0.70;
inline constexpr double kNoShareAtMost = 0.45;

// The messages with the question put before the last user message, the
// player's line, which follows it in double quotes (so that a greeting reads
// as something said, not as an answer to the question); or in a user message
// of its own when the last is not the player's.
std::vector<Message> yes_no_question(std::vector<Message> messages, std::string_view question);
// Greedy, with the share of a yes read: one reply token where the share read
// at it decides (Llm::reads_first_token_share), else four for the text to
// decide where no share comes; everything else as given.
Options judge_options(Options options, bool share_decides);
// 0 yes, 1 no, 2 unclear.
int parse_verdict(std::string_view reply);
// The verdict from the share where there is one, else from the reply's text.
int judge_verdict(std::optional<double> yes_share, std::string_view reply);
// ", yes share 0.55" for the log lines beside the verdict, or "" without one.
std::string yes_share_note(std::optional<double> yes_share);
// "yes", "no" or "unclear".
const char* verdict_word(int verdict);

}  // namespace wexhollow
