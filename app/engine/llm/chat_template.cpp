/*
 * Builds the prompt text for a chat, letting llama.cpp's built-in template matcher do it where it
 * can. A "<start_of_turn>" template with any "developer" message is rendered by hand. Otherwise
 * the messages go to llama.cpp, which is first asked only for the length and then fills a buffer
 * of that size. An unrecognised "<|turn>" template falls back to the hand renderer, and any other
 * unknown template throws.
 */
#include "engine/llm/chat_template.hpp"

#include <llama.h>

#include <algorithm>
#include <stdexcept>

namespace wexhollow {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "assistant" becomes "model"; every other role, including "system" and "developer", passes
// through unchanged.
std::string_view model_role(const std::string& role) {
    return role == "assistant" ? std::string_view("model") : std::string_view(role);
}

// Example: " \tHi\n" gives "Hi"; an all-blank or empty string gives an empty view.
std::string_view trim_blank(std::string_view s) {
    constexpr std::string_view blank = " \t\n\r";
    size_t first = s.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

}  // namespace

std::string render_start_of_turn(const std::vector<Message>& messages) {
    std::string out;
    for (const auto& m : messages) {
        out.append("<start_of_turn>").append(model_role(m.role)).append("\n");
        out.append(m.content).append("<end_of_turn>\n");
    }
    out.append("<start_of_turn>model\n");
    return out;
}

std::string render_pipe_turn(const std::vector<Message>& messages) {
    std::string out;
    for (const auto& m : messages) {
        out.append("<|turn>").append(model_role(m.role)).append("\n");
        out.append(trim_blank(m.content)).append("<turn|>\n");
    }
    // Leaves the model's turn open after an empty thought channel, so the reply is generated after
    // it.
    out.append("<|turn>model\n<|channel>thought\n<channel|>");
    return out;
}

std::string format_chat(std::string_view chat_template, const std::vector<Message>& messages,
                        bool disable_thinking) {
    // llama.cpp folds the system message into the first user turn of this
    // family; a "developer" message has no place there, so we render it all.
    if (contains(chat_template, "<start_of_turn>")) {
        for (const auto& m : messages)
            if (m.role == "developer") return render_start_of_turn(messages);
    }

    std::vector<llama_chat_message> chat;
    chat.reserve(messages.size());
    // The pointers borrow from messages, which outlives both llama.cpp calls below.
    for (const auto& m : messages) chat.push_back({m.role.c_str(), m.content.c_str()});
    std::string tmpl(chat_template);
    const char* tmpl_text = tmpl.empty() ? nullptr : tmpl.c_str();

    // A null buffer of size 0 makes this call only report the length needed.
    int32_t length = llama_chat_apply_template(tmpl_text, chat.data(), chat.size(), true, nullptr, 0);
    if (length < 0) {
        if (contains(chat_template, "<|turn>")) return render_pipe_turn(messages);
        throw std::runtime_error(
            "llama.cpp does not recognise this model's chat template; it matches a fixed list rather than running "
            "Jinja, so a newly-formatted model needs adding");
    }
    std::string prompt(static_cast<size_t>(length), '\0');
    int32_t written = llama_chat_apply_template(tmpl_text, chat.data(), chat.size(), true, prompt.data(), length);
    if (written < 0) throw std::runtime_error("llama.cpp could not apply the model's chat template");
    // The min keeps the string within the bytes the buffer actually held.
    prompt.resize(static_cast<size_t>(std::min(written, length)));

    constexpr std::string_view kAssistantOpening = "<|im_start|>assistant\n";
    // The empty block is only appended when the prompt ends on the ChatML assistant opening.
    if (disable_thinking && contains(chat_template, "<think>") && prompt.ends_with(kAssistantOpening))
        prompt.append("<think>\n\n</think>\n\n");
    return prompt;
}

}  // namespace wexhollow
