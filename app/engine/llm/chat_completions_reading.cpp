/*
 * Reads a streamed Chat Completions answer into a ReplyState. SseSplitter turns raw bytes into the
 * data of whole server-sent events, and parse_sse_event parses each one. Each event can raise a
 * stream error, record usage and the first-token yes share, deliver content, or mark the reply
 * finished. Content goes through ThinkFilter, which drops <think> blocks, then through the key
 * mask, then pass_on, which counts pieces, enforces the piece limit and calls on_piece.
 * finish_pieces must run once at the end to release what both filters held back.
 */
#include "engine/llm/chat_completions_reading.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "engine/llm/api_error.hpp"
#include "engine/llm/api_failure.hpp"
#include "engine/llm/logprobs_cut.hpp"
#include "engine/llm/reply_limit.hpp"
#include "engine/llm/yes_share.hpp"

namespace wexhollow {

namespace {

using nlohmann::json;

constexpr std::string_view kOpen = "<think>";
constexpr std::string_view kClose = "</think>";

// Clamps to the int32 range and truncates fractions. NaN fails both comparisons and comes back as
// the minimum.
int32_t as_count(const json& value) {
    double v = value.get<double>();
    if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (!(v < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

}  // namespace

std::string ThinkFilter::feed(std::string_view piece) {
    buffer_.append(piece);
    std::string out;
    for (;;) {
        if (!inside_) {
            // White space right after a closing tag is dropped. If a piece holds only white space,
            // just_closed_ stays set so the next piece is trimmed too.
            if (just_closed_) {
                size_t text = 0;
                while (text < buffer_.size() && std::isspace(static_cast<unsigned char>(buffer_[text]))) ++text;
                buffer_.erase(0, text);
                if (buffer_.empty()) return out;
                just_closed_ = false;
            }
            size_t tag = buffer_.find(kOpen);
            if (tag != std::string::npos) {
                out.append(buffer_, 0, tag);
                buffer_.erase(0, tag + kOpen.size());
                inside_ = true;
                saw_think_ = true;
                continue;
            }
            // A possible start of "<think>" is held back, so "Hi <thi" gives out "Hi " and keeps
            // "<thi".
            size_t keep = unfinished_tail(buffer_, kOpen);
            out.append(buffer_, 0, buffer_.size() - keep);
            buffer_.erase(0, buffer_.size() - keep);
            return out;
        }
        size_t tag = buffer_.find(kClose);
        if (tag != std::string::npos) {
            buffer_.erase(0, tag + kClose.size());
            inside_ = false;
            just_closed_ = true;
            continue;
        }
        // Inside a block everything is discarded except a tail that might begin "</think>".
        buffer_.erase(0, buffer_.size() - unfinished_tail(buffer_, kClose));
        return out;
    }
}

std::string ThinkFilter::flush() {
    // An unclosed block is dropped at the end. Outside one, the held partial tag was ordinary text
    // and is given out.
    std::string out = inside_ ? std::string() : std::move(buffer_);
    buffer_.clear();
    return out;
}

void SseSplitter::too_long() const {
    throw ApiError(8, 0, host_ + " sent a stream line longer than 1 MiB, which no Chat Completions API does.");
}

// The search for '\n' starts at the old length, because earlier bytes already had their line feeds
// consumed.
std::vector<std::string> SseSplitter::feed(std::string_view chunk) {
    std::vector<std::string> events;
    size_t scanned = line_.size();
    line_.append(chunk);
    size_t start = 0;
    for (size_t end = line_.find('\n', scanned); end != std::string::npos; end = line_.find('\n', start)) {
        std::string_view line(line_.data() + start, end - start);
        // Both "\n" and "\r\n" line ends are accepted.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxStreamLine) too_long();
        handle_line(line, events);
        start = end + 1;
    }
    // Only the unfinished last line stays, and its length is checked so a stream without line
    // feeds cannot grow it without bound.
    line_.erase(0, start);
    if (line_.size() > kMaxStreamLine) too_long();
    return events;
}

// A last line without a line feed is still handled, and the empty line after it dispatches any
// event left pending.
std::vector<std::string> SseSplitter::finish() {
    std::vector<std::string> events;
    if (!line_.empty()) {
        std::string line = std::move(line_);
        line_.clear();
        if (line.back() == '\r') line.pop_back();
        if (!line.empty()) handle_line(line, events);
    }
    handle_line("", events);
    return events;
}

void SseSplitter::handle_line(std::string_view line, std::vector<std::string>& events) {
    // An empty line ends an event; without any data line it dispatches nothing.
    if (line.empty()) {
        if (has_data_) {
            events.push_back(std::move(data_));
            data_.clear();
            has_data_ = false;
        }
        return;
    }
    if (line.front() == ':') return;  // a comment
    size_t colon = line.find(':');
    std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    // Only one space after the colon is removed, as server-sent events define; other fields such
    // as "event" or "id" are ignored.
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field != "data") return;
    // Several data lines in one event are joined with line feeds.
    if (has_data_) data_.push_back('\n');
    data_.append(value);
    has_data_ = true;
    if (data_.size() > kMaxStreamLine)
        throw ApiError(8, 0, host_ + " sent a stream event longer than 1 MiB, which no Chat Completions API does.");
}

void parse_sse_event(ReplyState& state, std::string_view data) {
    state.event_seen = true;
    // "[DONE]" only marks the reply finished; it is not JSON.
    if (data == "[DONE]") {
        state.finished = true;
        return;
    }
    json event = json::parse(data, nullptr, false);
    // If the event parses only with its logprobs cut out, first_token_read is set, so no share is
    // read from later events and the content still arrives.
    if (event.is_discarded()) {
        // Log-probabilities the parser refuses cost the share, not the reply.
        if (auto cut = without_logprobs(data)) event = json::parse(*cut, nullptr, false);
        if (event.is_object()) state.first_token_read = true;
    }
    if (!event.is_object()) throw ApiError(8, 0, state.host + " sent something that is not a Chat Completions stream.");
    auto error = event.find("error");
    // A non-null "error" throws at once, even in an event that also carries content.
    if (error != event.end() && !error->is_null()) throw stream_error(*error, state.host, state.model, state.key);
    auto usage = event.find("usage");
    if (usage != event.end()) read_usage(state, *usage);
    auto choices = event.find("choices");
    // Only the first choice is read; any others are ignored.
    if (choices != event.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
        const json& first = choices->front();
        auto delta = first.find("delta");
        if (delta != first.end()) read_message(state, *delta);
        read_logprobs(state, first);
        auto reason = first.find("finish_reason");
        // Any string finish_reason ends the reply, whatever its value.
        if (reason != first.end() && reason->is_string()) {
            state.finish_reason = reason->get<std::string>();
            state.finished = true;
        }
    }
}

void read_message(ReplyState& state, const json& message) {
    if (!message.is_object()) return;
    // Reasoning text is only noted as seen; it is never delivered as reply text.
    for (const char* name : {"reasoning_content", "reasoning"}) {
        auto it = message.find(name);
        if (it != message.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            state.reasoning_seen = true;
    }
    auto content = message.find("content");
    if (content != message.end() && content->is_string())
        deliver_piece(state, state.think.feed(content->get_ref<const std::string&>()));
}

void read_usage(ReplyState& state, const json& usage) {
    if (!usage.is_object()) return;
    state.usage_seen = true;
    auto prompt = usage.find("prompt_tokens");
    if (prompt != usage.end() && prompt->is_number()) state.timing.prompt_tokens = as_count(*prompt);
    auto completion = usage.find("completion_tokens");
    if (completion != usage.end() && completion->is_number()) state.completion_tokens = as_count(*completion);
    auto details = usage.find("prompt_tokens_details");
    // When a details object is present, prompt_cache_hit_tokens is not read, even if the object
    // lacks cached_tokens.
    if (details != usage.end() && details->is_object()) {
        auto cached = details->find("cached_tokens");
        if (cached != details->end() && cached->is_number()) state.timing.cached_tokens = as_count(*cached);
        return;
    }
    auto hit = usage.find("prompt_cache_hit_tokens");
    if (hit != usage.end() && hit->is_number()) state.timing.cached_tokens = as_count(*hit);
}

void read_logprobs(ReplyState& state, const json& choice) {
    // The share is read from the first event that carries logprobs, and never again.
    if (state.first_token_read) return;
    auto logprobs = choice.find("logprobs");
    if (logprobs == choice.end() || !logprobs->is_object()) return;
    auto content = logprobs->find("content");
    if (content != logprobs->end()) state.first_token_read = read_first_token_share(*content, state.timing.yes_share);
}

namespace {

void pass_on(ReplyState& state, std::string_view text) {
    if (text.empty()) return;
    // A piece_limit of n lets n pieces through and throws kind 7 on the next; -1 means no limit.
    // Empty texts are not counted.
    if (state.piece_limit >= 0 && state.pieces >= state.piece_limit)
        throw ApiError(7, 0, reply_cut_text(state.host, state.piece_limit));
    // Records when the first non-empty piece arrived.
    if (!state.got_piece) {
        state.got_piece = true;
        state.first_piece_time = std::chrono::steady_clock::now();
    }
    ++state.pieces;
    if (state.on_piece) (*state.on_piece)(text);
}

}  // namespace

void deliver_piece(ReplyState& state, std::string_view text) { pass_on(state, state.mask.feed(text)); }

void finish_pieces(ReplyState& state) {
    // What the filters held back came with pieces already counted.
    state.piece_limit = -1;
    pass_on(state, state.mask.feed(state.think.flush()));
    pass_on(state, state.mask.flush());
}

}  // namespace wexhollow
