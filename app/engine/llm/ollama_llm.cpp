#include "engine/llm/ollama_llm.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <stdexcept>

#include "engine/bounded_lines.hpp"
#include "engine/llm/ollama_reading.hpp"
#include "engine/llm/reply_limit.hpp"
#include "engine/llm/stream_transfer.hpp"
#include "engine/llm/yes_share.hpp"

namespace wexhollow {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The longest the caller goes without hearing from a chat: it may want to stop.
constexpr auto kSignOfLife = std::chrono::milliseconds(50);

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

namespace {

// What the transfer thread hands to the calling thread.
struct Transfer : StreamTransfer {
    std::string bytes;  // received and not yet read
};

// Sends the request and hands the body over as it comes; run on a thread of
// its own, so that the caller hears signs of life while the server is silent.
void run_transfer(httplib::Client& client, httplib::Request& req, Transfer& t) {
    req.content_receiver = [&t](const char* data, size_t length, size_t, size_t) {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.cancelled) return false;
        t.bytes.append(data, length);
        t.received += length;
        t.over_bound = t.received > t.byte_bound;
        t.changed.notify_all();
        return !t.over_bound;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const bool ok = client.send(req, res, error);
    std::lock_guard<std::mutex> lock(t.mutex);
    t.ok = ok;
    t.error = error;
    t.status = res.status;
    t.done = true;
    t.changed.notify_all();
}

}  // namespace

Timing OllamaLlm::chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) {
    Timing timing;
    std::string buffer;
    // Ollama streams a token a line: a piece beyond the tokens asked for, or
    // bytes beyond what they take, end the reply as a failure.
    const std::string cut = reply_cut_text(impl_->host, options.reply_tokens);
    int32_t pieces = 0;
    auto heard = Clock::now();
    bool first_token_read = false;
    const PieceCallback counted = [&](std::string_view piece) {
        if (++pieces > options.reply_tokens) throw ReplyCut(cut);
        heard = Clock::now();
        on_piece(piece);
    };
    auto read_lines = [&](const std::string& bytes) {
        size_t scanned = buffer.size();
        buffer += bytes;
        size_t start = 0;
        for (size_t end = buffer.find('\n', scanned); end != std::string::npos; end = buffer.find('\n', start)) {
            if (end - start > kMaxLineBytes) throw std::runtime_error("Ollama sent a line longer than 1 MiB");
            parse_ollama_chat_line(std::string_view(buffer).substr(start, end - start), counted, timing,
                                   &first_token_read);
            start = end + 1;
        }
        buffer.erase(0, start);
        if (buffer.size() > kMaxLineBytes) throw std::runtime_error("Ollama sent a line longer than 1 MiB");
    };

    httplib::Request req;
    req.method = "POST";
    req.path = "/api/chat";
    req.set_header("Content-Type", "application/json");
    req.body = build_ollama_body(messages, options);
    Transfer t;
    t.byte_bound = stream_byte_bound(options.reply_tokens, options.read_yes_share);
    httplib::Client& client = *impl_->client;
    TransferThread transfer(client, t, [&client, &req, &t] { run_transfer(client, req, t); });

    for (bool done = false; !done;) {
        std::string got;
        bool over_bound;
        {
            std::unique_lock<std::mutex> lock(t.mutex);
            t.changed.wait_until(lock, heard + kSignOfLife, [&t] { return !t.bytes.empty() || t.done; });
            got.swap(t.bytes);
            done = t.done;
            over_bound = t.over_bound;
        }
        if (!got.empty()) read_lines(got);
        if (over_bound) throw ReplyCut(cut);
        if (!done && Clock::now() - heard >= kSignOfLife) {
            heard = Clock::now();
            on_piece(std::string_view());  // a sign of life while the server is silent
        }
    }

    if (!t.ok) {
        // Reached, and then gone: not a server that cannot be reached.
        if (t.received > 0) throw std::runtime_error(impl_->host + " stopped answering part-way through.");
        throw std::runtime_error("cannot reach " + impl_->host + ": " + httplib::to_string(t.error));
    }
    if (t.status != 200) throw std::runtime_error("Ollama returned HTTP " + std::to_string(t.status));
    if (!buffer.empty()) parse_ollama_chat_line(buffer, counted, timing, &first_token_read);
    return timing;
}

std::string OllamaLlm::describe() { return "Ollama at " + impl_->host; }

}  // namespace wexhollow
