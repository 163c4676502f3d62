#pragma once
// Reading Ollama's streamed chat answer: one JSON object per line.
#include <string_view>

#include "engine/llm/llm.hpp"

namespace wexhollow {

// One line of the streamed reply (without its line feed); true when it was
// the final one, whose counts then fill timing. Throws std::runtime_error for
// a line that is no JSON or that carries Ollama's error. The first line with
// log-probabilities gives timing its share of a yes, when first_token_read
// is given; it is then set.
bool parse_ollama_chat_line(std::string_view line, const PieceCallback& on_piece, Timing& timing,
                            bool* first_token_read = nullptr);

}  // namespace wexhollow
