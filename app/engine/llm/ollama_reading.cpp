/*
 * Turns one line of Ollama's streamed chat reply into pieces and timing. The line is parsed
 * without exceptions and, if the parser refuses it, parsed again with its log-probabilities cut
 * out. Its content then goes to the callback, the first log-probabilities read give the yes share,
 * and the final line's counts fill timing. Each malformed shape ends as std::runtime_error quoting
 * at most 120 bytes of the line.
 */
#include "engine/llm/ollama_reading.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "engine/llm/logprobs_cut.hpp"
#include "engine/llm/yes_share.hpp"
#include "wexhollow-utils/json_number.hpp"

namespace wexhollow {

using nlohmann::json;

bool parse_ollama_chat_line(std::string_view line, const PieceCallback& on_piece, Timing& timing,
                            bool* first_token_read) {
    if (line.empty()) return false;
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded()) {
        // Log-probabilities the parser refuses cost the share, not the reply.
        if (auto cut = without_logprobs(line)) value = json::parse(*cut, nullptr, false);
        if (value.is_discarded())
            throw std::runtime_error("Ollama sent a line that was not JSON: " + std::string(line.substr(0, 120)));
        // The rescued line has lost its log-probabilities, so the share is marked as read and a
        // later line's log-probabilities are not taken for the first token's.
        if (first_token_read) *first_token_read = true;
    }
    // Members of the wrong type fail in words, not in the JSON library's.
    try {
        if (!value.is_object()) throw json::type_error::create(302, "not an object", &value);
        if (value.contains("error")) throw std::runtime_error("Ollama: " + value["error"].get<std::string>());
        if (value.contains("message") && value["message"].contains("content")) {
            const auto& content = value["message"]["content"].get_ref<const std::string&>();
            // Empty content is not passed on, so an empty piece keeps its meaning as a sign of
            // life.
            if (!content.empty()) on_piece(content);
        }
        auto logprobs = value.find("logprobs");
        if (first_token_read && !*first_token_read && logprobs != value.end())
            *first_token_read = read_first_token_share(*logprobs, timing.yes_share);
        if (!value.value("done", false)) return false;
        timing.prompt_tokens = json_whole_member<int32_t>(value, "prompt_eval_count", 0);
        // Ollama gives durations in nanoseconds: 2500000000 becomes 2.5 seconds.
        timing.prompt_seconds = value.value("prompt_eval_duration", 0.0) / 1e9;
        timing.reply_tokens = json_whole_member<int32_t>(value, "eval_count", 0);
        timing.reply_seconds = value.value("eval_duration", 0.0) / 1e9;
    } catch (const json::exception&) {
        throw std::runtime_error("Ollama sent a line that is not a chat answer: " + std::string(line.substr(0, 120)));
    } catch (const JsonNumberError&) {
        throw std::runtime_error("Ollama sent a line that is not a chat answer: " + std::string(line.substr(0, 120)));
    }
    return true;
}

}  // namespace wexhollow
