#pragma once
// Reading Ollama's streamed chat answer: one JSON object per line.
#include <string_view>

#include "engine/llm/llm.hpp"

namespace wexhollow {

// One line of the streamed reply (without its line feed); true when it was
// the final one, whose counts then fill timing. Throws std::runtime_error for
// a line that is no JSON or that carries Ollama's error.
bool parse_ollama_chat_line(std::string_view line, const PieceCallback& on_piece, Timing& timing);

}  // namespace wexhollow
