#pragma once
// Keeping a prompt and its reply inside the model's context: the oldest part
// of what the prompt remembers is left out, never its system text or its
// newest line.
#include <cstddef>
#include <vector>

#include "engine/llm/llm.hpp"
#include "engine/options.hpp"

namespace wexhollow {

// The messages of a chat (the system text, the history, then the newest line
// with whatever the caller appended to it) with the oldest exchanges of the
// history left out until the prompt's tokens and options.reply_tokens fit
// options.context_tokens. An exchange is a line with the reply that follows
// it, or a message that is neither (such as the greeting, a reply with no
// line before it).
//
// left_out counts the history messages that the conversation's earlier
// prompts left out: they stay out. When more must go, enough go that half of
// the room for history is free again, so that the prompts after this one
// begin alike and the model's cache serves them; left_out then grows. When
// the system text and the newest line alone do not fit, the whole history is
// left out, left_out stays, and the backend refuses.
std::vector<Message> fit_history(Llm& llm, const Options& options, std::vector<Message> messages, size_t& left_out);

// Whether the prompt's tokens and options.reply_tokens fit options.context_tokens.
bool prompt_fits(Llm& llm, const Options& options, const std::vector<Message>& messages);

}  // namespace wexhollow
