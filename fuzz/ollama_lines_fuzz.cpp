// Ollama's streamed chat answer, one JSON object per line.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/llm/ollama_reading.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = wexhollow::fuzz::text_of(data, size);
    std::string reply;
    const wexhollow::PieceCallback collect = [&reply](std::string_view piece) { reply.append(piece); };
    wexhollow::Timing timing;
    // One parse per newline-separated piece, including an empty piece between two newlines and a
    // last piece with no newline.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // A rejected line is skipped; reply and timing carry over to the lines after it.
        try {
            wexhollow::parse_ollama_chat_line(text.substr(0, end), collect, timing);
        } catch (const std::runtime_error&) {
        }
        // No newline left means the piece just parsed was the rest of the text.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
