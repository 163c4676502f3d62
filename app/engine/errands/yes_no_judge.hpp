#pragma once
// One YES/NO question about a conversation put to the model, the options it
// is asked with, and the reading of its one-word answer.
#include <string_view>
#include <vector>

#include "engine/llm/llm.hpp"
#include "engine/options.hpp"

namespace wexhollow {

enum Verdict { kVerdictYes = 0, kVerdictNo = 1, kVerdictUnclear = 2 };

// The messages with the question appended to the last user message, or in a
// user message of its own when the last is not the player's.
std::vector<Message> yes_no_question(std::vector<Message> messages, std::string_view question);
// Four greedy reply tokens; everything else as given.
Options judge_options(Options options);
// 0 yes, 1 no, 2 unclear.
int parse_verdict(std::string_view reply);
// "yes", "no" or "unclear".
const char* verdict_word(int verdict);

}  // namespace wexhollow
