#pragma once
// A running Ollama server asked over its published REST API: the chat
// streamed as lines of JSON, and the model list as a sign that it answers.
#include <memory>
#include <string>
#include <vector>

#include "engine/llm/llm.hpp"

namespace wexhollow {

class OllamaLlm : public Llm {
public:
    // The URL as given ("http://127.0.0.1:11434"); sends nothing.
    explicit OllamaLlm(std::string host);
    ~OllamaLlm() override;
    OllamaLlm(const OllamaLlm&) = delete;
    OllamaLlm& operator=(const OllamaLlm&) = delete;

    // GET /api/tags answered with 200; never throws for a network failure.
    bool reachable();

    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override;
    std::string describe() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The request body of a chat, compact with sorted keys.
std::string build_ollama_body(const std::vector<Message>& messages, const Options& options);

}  // namespace wexhollow
