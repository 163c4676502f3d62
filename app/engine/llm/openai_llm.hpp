#pragma once
// A remote server that speaks the OpenAI Chat Completions API, asked for
// every reply as a stream. It learns from the server's refusals (parameters
// dropped or renamed) and from reasoning models (more reply tokens), and
// keeps no prompt cache of its own.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/llm/api_address.hpp"
#include "engine/llm/llm.hpp"

namespace wexhollow {

class OpenAiLlm : public Llm {
public:
    struct Config {
        std::string url;
        std::string key;  // from the environment only; may be empty
        std::string model;
        std::string extra;  // JSON merged into every request; may be empty
    };

    // Checks the configuration and throws ApiError kind 9 when it cannot
    // work; sends nothing. extra_ca adds a certificate authority beside the
    // system's (tests give their own).
    explicit OpenAiLlm(Config config, const std::filesystem::path& extra_ca = {});
    ~OpenAiLlm() override;
    OpenAiLlm(const OpenAiLlm&) = delete;
    OpenAiLlm& operator=(const OpenAiLlm&) = delete;

    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override;
    std::string describe() override;
    bool caches_prompt() override;

    // The trimmed reply to one short question.
    std::string probe();
    // The model was seen reasoning before it answers.
    bool reasons();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The body of one request, compact with sorted keys.
std::string build_chat_request(std::string_view model, std::string_view extra, const std::vector<Message>& messages,
                               const Options& options, std::string_view token_key,
                               const std::vector<std::string>& dropped);

// Changes the token key or drops a parameter after a refusal ("logprobs"
// drops "top_logprobs" with it); false when the refusal names nothing that
// can be changed.
bool adjust_for_refusal(std::string_view body, std::string& token_key, std::vector<std::string>& dropped);

}  // namespace wexhollow
