#pragma once
// Reading a Chat Completions answer: server-sent events cut out of the body
// chunks, each event read as a stream chunk, reply text passed on as it
// comes with "<think>" blocks taken out, and the usage kept for the Timing.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bounded_lines.hpp"
#include "engine/llm/api_failure.hpp"
#include "engine/llm/llm.hpp"

namespace wexhollow {

// No line or event of a stream may grow past this while its end is awaited.
inline constexpr size_t kMaxStreamLine = kMaxLineBytes;

// Takes "<think>" blocks out of streamed content, holding back only what
// might be the beginning of a tag.
class ThinkFilter {
public:
    std::string feed(std::string_view piece);
    std::string flush();
    bool saw_think() const { return saw_think_; }

private:
    std::string buffer_;
    bool inside_ = false;
    bool just_closed_ = false;
    bool saw_think_ = false;
};

// The "data" of server-sent events, by the WHATWG framing rules.
class SseSplitter {
public:
    // host names the server when a line or an event grows too long.
    explicit SseSplitter(std::string host = {}) : host_(std::move(host)) {}
    std::vector<std::string> feed(std::string_view chunk);
    std::vector<std::string> finish();

private:
    void handle_line(std::string_view line, std::vector<std::string>& events);
    [[noreturn]] void too_long() const;

    std::string host_;
    std::string line_;
    std::string data_;
    bool has_data_ = false;
};

// The reading state of one answer.
struct ReplyState {
    bool event_seen = false;
    bool finished = false;
    std::string finish_reason;
    bool reasoning_seen = false;
    bool usage_seen = false;
    int32_t completion_tokens = 0;
    Timing timing;
    bool first_token_read = false;  // its log-probabilities, when the server sent them
    bool got_piece = false;
    std::chrono::steady_clock::time_point first_piece_time;
    int32_t pieces = 0;
    int32_t piece_limit = -1;  // a piece beyond it is refused; -1: none
    ThinkFilter think;
    KeyMask mask;  // the key of the request, never passed on

    // What the readers pass pieces to, and what failure messages name.
    const PieceCallback* on_piece = nullptr;
    std::string host;
    std::string model;
    std::string key;
};

void parse_sse_event(ReplyState& state, std::string_view data);
void read_message(ReplyState& state, const nlohmann::json& message);
void read_usage(ReplyState& state, const nlohmann::json& usage);
// The share of a yes from the first token's top log-probabilities in a
// choice ("logprobs": {"content": [...]}), once.
void read_logprobs(ReplyState& state, const nlohmann::json& choice);
// Reply text passed on, the key masked, once the piece limit allows.
void deliver_piece(ReplyState& state, std::string_view text);
// What the filters held back, passed on at the end of the answer.
void finish_pieces(ReplyState& state);

}  // namespace wexhollow
