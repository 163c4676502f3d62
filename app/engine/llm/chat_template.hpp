#pragma once
// Turns a list of messages into the one prompt text a model was trained on.
// llama.cpp renders the template families it knows from markers in the
// model's template text (it runs no template language); two families are
// rendered here, and ChatML thinking models get an empty reasoning block.
#include <string>
#include <string_view>
#include <vector>

#include "engine/llm/llm.hpp"

namespace wexhollow {

// The prompt for a model whose template text is chat_template (empty: the
// model carries none, and llama.cpp's default, ChatML, applies), ending with
// the assistant's opening. Adds no beginning-of-text token: the tokeniser
// does. Throws when llama.cpp knows the template not and it is not ours.
std::string format_chat(std::string_view chat_template, const std::vector<Message>& messages,
                        bool disable_thinking);

// "<start_of_turn>" turns, "model" for "assistant" and every other role as it is.
std::string render_start_of_turn(const std::vector<Message>& messages);

// "<|turn>" turns with trimmed contents, the model's turn opening on an empty
// thought channel.
std::string render_pipe_turn(const std::vector<Message>& messages);

}  // namespace wexhollow
