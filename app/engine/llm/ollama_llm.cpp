#include "engine/llm/ollama_llm.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>

#include "engine/llm/ollama_reading.hpp"
#include "engine/llm/reply_limit.hpp"
#include "engine/llm/yes_share.hpp"

namespace wexhollow {

namespace {

using nlohmann::json;

// A line still waiting for its end may not grow past this.
constexpr size_t kMaxLine = 1048576;

}  // namespace

struct OllamaLlm::Impl {
    std::string host;
    std::unique_ptr<httplib::Client> client;
};

OllamaLlm::OllamaLlm(std::string host) : impl_(std::make_unique<Impl>()) {
    impl_->host = std::move(host);
    impl_->client = std::make_unique<httplib::Client>(impl_->host);
    // A port that is no number leaves the library without a client at all.
    if (!impl_->client->is_valid()) throw std::invalid_argument("not an address Ollama can be reached at: " + impl_->host);
    impl_->client->set_connection_timeout(5, 0);
    impl_->client->set_read_timeout(600, 0);
    impl_->client->enable_system_ca(true);
}

OllamaLlm::~OllamaLlm() = default;

bool OllamaLlm::reachable() {
    auto res = impl_->client->Get("/api/tags");
    return res && res->status == 200;
}

std::string build_ollama_body(const std::vector<Message>& messages, const Options& options) {
    json list = json::array();
    for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
    json knobs = {{"num_ctx", options.context_tokens},
                  {"num_predict", options.reply_tokens},
                  {"temperature", options.temperature},
                  {"top_k", options.top_k},
                  {"top_p", options.top_p}};
    if (options.cpu_only) knobs["num_gpu"] = 0;
    json body = {{"keep_alive", options.keep_alive},
                 {"messages", std::move(list)},
                 {"model", options.model},
                 {"options", std::move(knobs)},
                 {"stream", true}};
    if (options.disable_thinking) body["think"] = false;
    if (options.read_yes_share) {
        body["logprobs"] = true;
        body["top_logprobs"] = kYesShareAlternatives;
    }
    return body.dump();
}

Timing OllamaLlm::chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) {
    Timing timing;
    std::string buffer;
    std::exception_ptr kept;
    // Ollama streams a token a line: a piece beyond the tokens asked for, or
    // bytes beyond what they take, end the reply as a failure.
    const std::string cut = reply_cut_text(impl_->host, options.reply_tokens);
    const size_t byte_bound = stream_byte_bound(options.reply_tokens, options.read_yes_share);
    size_t received = 0;
    int32_t pieces = 0;
    bool first_token_read = false;
    const PieceCallback counted = [&](std::string_view piece) {
        if (++pieces > options.reply_tokens) throw std::runtime_error(cut);
        on_piece(piece);
    };

    httplib::Request req;
    req.method = "POST";
    req.path = "/api/chat";
    req.set_header("Content-Type", "application/json");
    req.body = build_ollama_body(messages, options);
    req.content_receiver = [&](const char* data, size_t length, size_t, size_t) {
        try {
            size_t scanned = buffer.size();
            buffer.append(data, length);
            size_t start = 0;
            for (size_t end = buffer.find('\n', scanned); end != std::string::npos; end = buffer.find('\n', start)) {
                if (end - start > kMaxLine) throw std::runtime_error("Ollama sent a line longer than 1 MiB");
                parse_ollama_chat_line(std::string_view(buffer).substr(start, end - start), counted, timing,
                                       &first_token_read);
                start = end + 1;
            }
            buffer.erase(0, start);
            if (buffer.size() > kMaxLine) throw std::runtime_error("Ollama sent a line longer than 1 MiB");
            received += length;
            if (received > byte_bound) throw std::runtime_error(cut);
            return true;
        } catch (...) {
            kept = std::current_exception();
            return false;
        }
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    bool ok = impl_->client->send(req, res, error);
    if (kept) std::rethrow_exception(kept);
    if (!ok) throw std::runtime_error("cannot reach " + impl_->host + ": " + httplib::to_string(error));
    if (res.status != 200) throw std::runtime_error("Ollama returned HTTP " + std::to_string(res.status));
    if (!buffer.empty()) parse_ollama_chat_line(buffer, counted, timing, &first_token_read);
    return timing;
}

std::string OllamaLlm::describe() { return "Ollama at " + impl_->host; }

}  // namespace wexhollow
