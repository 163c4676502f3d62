/*
 * Talks to an OpenAI-style Chat Completions endpoint that streams server-sent events. chat holds
 * the instance mutex and loops over Impl::once. once builds the body with build_chat_request, runs
 * the transfer on its own thread, reads events on the caller's thread, and sends an empty piece
 * after each 50 ms of silence. A 400 or 422 returns to chat, where adjust_for_refusal renames the
 * token-limit key or drops a parameter before the next attempt. A reply spent wholly on reasoning
 * sets reasons, so later requests ask for extra tokens; the key name, the dropped names and
 * reasons persist across calls.
 */
#include "engine/llm/openai_llm.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/llm/api_error.hpp"
#include "engine/line_fields.hpp"
#include "engine/llm/api_failure.hpp"
#include "engine/llm/chat_completions_reading.hpp"
#include "engine/llm/reply_limit.hpp"
#include "engine/llm/stream_transfer.hpp"
#include "engine/llm/yes_share.hpp"

namespace wexhollow {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Bytes of a non-200 body kept for the error message; bytes past this are still received and
// counted against the byte bound, but discarded.
constexpr size_t kErrorBodyCap = 65536;
// Bytes kept of a body that yields no event, so that a plain JSON answer can be read once the
// transfer ends.
constexpr size_t kRawCopyCap = 1048576;
// Added to the reply limit once the model is known to reason: 256 tokens asked becomes 2304 sent.
constexpr int32_t kReasoningAllowance = 2048;
// A rejection met once attempts reach this count is reported instead of adjusted; a reasoning
// retry also counts as an attempt.
constexpr int kMostAdjustments = 4;

const char* const kExtraNotObject = "The extra request JSON in Settings is not a JSON object.";

// Text that fails to parse comes back discarded, which is no object either, so one message covers
// bad JSON as well as arrays and scalars; merge_patch needs an object.
json parse_extra(std::string_view extra) {
    json patch = json::parse(extra, nullptr, false);
    if (!patch.is_object()) throw ApiError(9, 0, kExtraNotObject);
    return patch;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What the transfer thread hands to the caller's thread.
struct StreamState : StreamTransfer {
    // Bytes of a 200 answer in arrival order, swapped out whole by the reading loop.
    std::deque<std::string> chunks;
    std::string error_body;
};

}  // namespace

// Dropped names are erased after the defaults are set, then the extra JSON is merged over the
// body, where a null member removes a key. Messages and stream are written last so that no extra
// JSON can replace them. Invalid UTF-8 is replaced instead of making dump throw.
std::string build_chat_request(std::string_view model, std::string_view extra, const std::vector<Message>& messages,
                               const Options& options, std::string_view token_key,
                               const std::vector<std::string>& dropped) {
    json list = json::array();
    for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
    json body = {{"model", model},
                 {"stream", true},
                 {"stream_options", {{"include_usage", true}}},
                 {"temperature", options.temperature},
                 {"top_p", options.top_p}};
    // max_tokens or max_completion_tokens, whichever name adjust_for_refusal last left.
    body[std::string(token_key)] = options.reply_tokens;
    if (options.read_yes_share) {
        body["logprobs"] = true;
        body["top_logprobs"] = kYesShareAlternatives;
    }
    for (const auto& name : dropped) {
        body.erase(name);
        if (name == "logprobs") body.erase("top_logprobs");
    }
    std::string_view trimmed = trim_view(extra);
    if (!trimmed.empty()) body.merge_patch(parse_extra(trimmed));
    body["messages"] = std::move(list);
    body["stream"] = true;
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Picks the parameter a refusal body most likely blames. A name matching error.param scores 0; any
// other candidate scores one more than its first position in the error text, and the lowest score
// wins, with ties kept by the earlier candidate, the token key first. Example: for "Unsupported
// parameter: top_p", top_p is found at 23, scores 24 and is dropped. The token key is swapped for
// its other name, never dropped. Returns false, changing nothing, when no candidate is named.
bool adjust_for_refusal(std::string_view body, std::string& token_key, std::vector<std::string>& dropped) {
    std::string param;
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        auto error = parsed.find("error");
        if (error != parsed.end() && error->is_object()) {
            auto p = error->find("param");
            if (p != error->end() && p->is_string()) param = p->get<std::string>();
        }
    }
    const std::string text = server_error_text(body);
    std::vector<std::string> candidates = {token_key};
    // A name already dropped is not offered again, so a body that still names it cannot make the
    // list grow.
    for (const char* name : {"stream_options", "top_p", "temperature", "logprobs"})
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) candidates.emplace_back(name);
    const std::string* winner = nullptr;
    size_t best = 0;
    for (const auto& c : candidates) {
        size_t score;
        // A param such as "stream_options.include_usage" still blames stream_options, and
        // "top_logprobs" blames logprobs, whose drop removes both members.
        if (c == param || (c == "stream_options" && param.starts_with("stream_options")) ||
            (c == "logprobs" && param == "top_logprobs")) {
            score = 0;
        } else {
            size_t at = text.find(c);
            if (at == std::string::npos) continue;
            score = at + 1;
        }
        if (!winner || score < best) {
            winner = &c;
            best = score;
        }
    }
    if (!winner) return false;
    if (*winner == token_key) {
        token_key = token_key == "max_tokens" ? "max_completion_tokens" : "max_tokens";
        return true;
    }
    dropped.push_back(*winner);
    return true;
}

struct OpenAiLlm::Impl {
    struct Outcome {
        Timing timing;
        // Set for 400 or 422: the body is kept so that chat can adjust the request instead of
        // failing.
        bool rejected = false;
        int status = 0;
        std::string body;
        bool reasoned = false;
        // Nothing visible was said, the model reasoned, and the finish reason was "length".
        bool stopped_at_length = false;
    };

    std::string url;
    std::string key;
    std::string model;
    std::string extra;
    ApiAddress address;
    std::unique_ptr<httplib::Client> client;
    std::mutex mutex;
    std::string token_key = "max_tokens";
    std::vector<std::string> dropped;
    // Set after the first rename; a second rename would only return to the name already refused,
    // so chat reports the failure instead.
    bool token_key_switched = false;
    // Once set, each request asks for kReasoningAllowance more tokens.
    bool reasons = false;

    Outcome once(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece);
};

// Checks everything before any request is sent: a model name, extra JSON that is an object, a key
// that unencrypted_key_refusal lets through, and an address the library really read.
OpenAiLlm::OpenAiLlm(Config config, const std::filesystem::path& extra_ca) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.url = std::move(config.url);
    d.address = chat_completions_url(d.url);
    d.key = std::string(trim_view(config.key));
    d.model = std::string(trim_view(config.model));
    d.extra = std::move(config.extra);
    if (d.model.empty()) throw ApiError(9, 0, "No model name is set for the API.");
    if (!trim_view(d.extra).empty()) parse_extra(trim_view(d.extra));
    if (std::string refusal = unencrypted_key_refusal(d.address, d.key); !refusal.empty())
        throw ApiError(9, 0, refusal);
    auto unusable = ApiError(9, 0, "The API address is not one this can use: " + d.url.substr(0, 120));
    try {
        d.client = std::make_unique<httplib::Client>(d.address.base);
    } catch (const std::exception&) {
        throw unusable;
    }
    // The library falls back to a plain client of some other host when it
    // cannot read the address (a port that is no number, say): never use that.
    std::string expected = d.address.host;
    // A bracketed IPv6 host is compared without its brackets: "[::1]" is compared as "::1".
    if (expected.starts_with("[")) expected = expected.substr(1, expected.find(']') - 1);
    if (!d.client->is_valid() || d.client->host() != expected)
        throw unusable;
    d.client->set_keep_alive(true);
    d.client->set_connection_timeout(5, 0);  // within the launcher's wait for a stop
    d.client->set_write_timeout(30, 0);
    d.client->set_read_timeout(120, 0);
    d.client->set_follow_location(false);
    // mbedTLS has no store of its own: the system's bundle is loaded always,
    // and a test's authority beside it.
    d.client->enable_server_certificate_verification(true);
    d.client->enable_system_ca(true);
    if (!extra_ca.empty()) d.client->set_ca_cert_path(extra_ca.string());
}

OpenAiLlm::~OpenAiLlm() = default;

namespace {

// A kept-alive connection that the server closed just as the next request
// went out fails at once, before any answer: such a request never reached the
// model, so it is sent once more on a new connection.
bool stale_connection(StreamState& st, httplib::Error error, std::chrono::steady_clock::duration took) {
    // Only a read or write failure within a second, with no status, no bytes and no cancel, counts
    // as stale; anything else may have reached the model and is not sent again.
    if (error != httplib::Error::Read && error != httplib::Error::Write) return false;
    if (took > std::chrono::seconds(1)) return false;
    std::lock_guard<std::mutex> lock(st.mutex);
    return !st.cancelled && st.status == 0 && st.chunks.empty() && st.error_body.empty();
}

}  // namespace

OpenAiLlm::Impl::Outcome OpenAiLlm::Impl::once(const std::vector<Message>& messages, const Options& options,
                                               const PieceCallback& on_piece) {
    // A copy, so the allowance raises the limit for this request only; the piece limit and the
    // byte bound follow the raised figure.
    Options asked = options;
    if (reasons) asked.reply_tokens += kReasoningAllowance;
    httplib::Request req;
    req.method = "POST";
    req.path = address.path + "/chat/completions";
    req.set_header("Content-Type", "application/json");
    req.set_header("Accept", "text/event-stream");
    if (!key.empty()) req.set_header("Authorization", "Bearer " + key);
    req.body = build_chat_request(model, extra, messages, asked, token_key, dropped);

    StreamState st;
    st.byte_bound = stream_byte_bound(asked.reply_tokens, asked.read_yes_share);
    // Runs before any body bytes arrive, so content_receiver knows the status when it sorts them.
    req.response_handler = [&st](const httplib::Response& res) {
        std::lock_guard<std::mutex> lock(st.mutex);
        st.status = res.status;
        return !st.cancelled;
    };
    req.content_receiver = [&st](const char* data, size_t length, size_t, size_t) {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.cancelled) return false;
        st.received += length;
        // Exceeding the bound stops the transfer; the reading loop sees over_bound only after done
        // is set.
        if (st.received > st.byte_bound) {
            st.over_bound = true;
            st.changed.notify_all();
            return false;
        }
        // Only a 200's bytes become events; any other status's body is kept, capped, for the error
        // message.
        if (st.status == 200) {
            st.chunks.emplace_back(data, length);
        } else if (st.error_body.size() < kErrorBodyCap) {
            st.error_body.append(data, std::min(length, kErrorBodyCap - st.error_body.size()));
        }
        st.changed.notify_all();
        return true;
    };

    ReplyState reply;
    reply.on_piece = &on_piece;
    reply.host = address.host;
    reply.model = model;
    reply.key = key;
    reply.mask = KeyMask(key);
    reply.piece_limit = asked.reply_tokens;
    SseSplitter splitter(address.host);
    std::string raw;

    const auto start = Clock::now();
    TransferThread transfer(*client, st, [this, &req, &st] {
        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        const auto sent = Clock::now();
        bool ok = client->send(req, res, error);
        if (!ok && stale_connection(st, error, Clock::now() - sent)) {
            res = httplib::Response();
            error = httplib::Error::Success;
            // The fresh Response and cleared error keep the failed first attempt from showing
            // through the second.
            ok = client->send(req, res, error);
        }
        std::lock_guard<std::mutex> lock(st.mutex);
        st.ok = ok;
        st.error = error;
        // A status the response handler saw wins; res.status fills in only when the handler never
        // ran.
        if (st.status == 0 && res.status > 0) st.status = res.status;
        st.done = true;
        st.changed.notify_all();
    });

    auto read_events = [&](std::vector<std::string> events) {
        for (const auto& e : events) parse_sse_event(reply, e);
    };
    for (bool done = false; !done;) {
        std::deque<std::string> got;
        {
            std::unique_lock<std::mutex> lock(st.mutex);
            // An empty wake with the transfer still running means 50 ms of silence and becomes a
            // sign of life.
            st.changed.wait_for(lock, std::chrono::milliseconds(50), [&st] { return !st.chunks.empty() || st.done; });
            got.swap(st.chunks);
            done = st.done;
        }
        if (got.empty() && !done) {
            on_piece(std::string_view());  // a sign of life while the server thinks
            continue;
        }
        for (const auto& chunk : got) {
            // The raw copy stops once an event is parsed: it serves only answers that are not an
            // event stream.
            if (!reply.event_seen && raw.size() < kRawCopyCap) raw += chunk;
            read_events(splitter.feed(chunk));
        }
    }

    int status;
    bool ok, over_bound;
    httplib::Error error;
    std::string error_body;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        over_bound = st.over_bound;
        status = st.status;
        ok = st.ok;
        error = st.error;
        error_body = std::move(st.error_body);
    }
    // The stream was stopped short: what it left unfinished is no event.
    if (over_bound && status == 200) {
        // Reasoning that filled the stream is given its allowance from the next reply on.
        if (reply.reasoning_seen || reply.think.saw_think()) reasons = true;
        // Thrown with no retry, whatever attempt chat is on.
        throw ApiError(7, 0, reply_cut_text(address.host, asked.reply_tokens));
    }
    // After a failed transfer the unfinished last event is no event; a clean
    // end without a last line feed still completes it.
    if (ok) read_events(splitter.finish());

    Outcome out;
    // No status at all: the server never answered, so the transport error decides the message.
    if (status == 0) throw transport_error(error, address.host, false);
    if (status != 200) {
        out.status = status;
        out.body = std::move(error_body);
        // Returned instead of thrown, so that chat can adjust and try again.
        if (status == 400 || status == 422) {
            out.rejected = true;
            return out;
        }
        throw describe_api_failure(status, out.body, address.host, model, key);
    }
    if (reply.event_seen) {
        // Events arrived, but the transfer failed before a finishing event, so the reply is
        // incomplete.
        if (!ok && !reply.finished) throw transport_error(error, address.host, true);
    } else {
        // No event was parsed: the body may be a single JSON answer or an error object sent
        // without streaming.
        json answer = json::parse(raw, nullptr, false);
        const std::string not_api =
            address.host + " answered, but not as a Chat Completions API does. Check the address in Settings.";
        if (!answer.is_object()) {
            if (!ok) throw transport_error(error, address.host, !raw.empty());
            throw ApiError(8, 0, not_api);
        }
        auto err = answer.find("error");
        if (err != answer.end() && !err->is_null()) throw stream_error(*err, address.host, model, key);
        auto usage = answer.find("usage");
        if (usage != answer.end()) read_usage(reply, *usage);
        auto choices = answer.find("choices");
        if (choices == answer.end() || !choices->is_array() || choices->empty() || !choices->front().is_object() ||
            !choices->front().contains("message"))
            throw ApiError(8, 0, not_api);
        const json& first = choices->front();
        read_message(reply, first["message"]);
        read_logprobs(reply, first);
        auto reason = first.find("finish_reason");
        if (reason != first.end() && reason->is_string()) reply.finish_reason = reason->get<std::string>();
    }

    finish_pieces(reply);
    out.reasoned = reply.reasoning_seen || reply.think.saw_think();
    out.stopped_at_length = !reply.got_piece && out.reasoned && reply.finish_reason == "length";
    const auto end = Clock::now();
    Timing& t = out.timing;
    // Prompt time runs from the start to the first visible piece, or to the end when there is
    // none: start 0, first piece at 1.2 s and end at 3.0 s give 1.2 and 1.8.
    t.prompt_seconds = seconds((reply.got_piece ? reply.first_piece_time : end) - start);
    t.reply_seconds = reply.got_piece ? seconds(end - reply.first_piece_time) : 0;
    // The server's completion count is preferred; a missing or zero count falls back to the pieces
    // counted.
    t.reply_tokens = reply.usage_seen && reply.completion_tokens != 0 ? reply.completion_tokens : reply.pieces;
    t.prompt_tokens = reply.timing.prompt_tokens;
    t.cached_tokens = reply.timing.cached_tokens;
    t.yes_share = reply.timing.yes_share;
    out.status = 200;
    return out;
}

Timing OpenAiLlm::chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) {
    Impl& d = *impl_;
    // Held for the whole call, because once reads and chat writes token_key, dropped and reasons.
    std::lock_guard<std::mutex> lock(d.mutex);
    for (int attempts = 0;; ++attempts) {
        Impl::Outcome o = d.once(messages, options, on_piece);
        // The first time, reasons is set and the request is repeated with the allowance; if that
        // too ends in reasoning alone, the call fails with advice.
        if (o.stopped_at_length) {
            if (d.reasons)
                throw ApiError(6, 0,
                               d.model +
                                   " spent its whole reply reasoning and said nothing. Turn its reasoning off or down "
                                   "with the extra request JSON in Settings, or choose a model that does not reason.");
            d.reasons = true;
            continue;
        }
        if (!o.rejected) {
            if (o.reasoned) d.reasons = true;
            return o.timing;
        }
        // Adjusted on copies, so a refusal that names nothing leaves the stored state as it was.
        std::string token_key = d.token_key;
        std::vector<std::string> dropped = d.dropped;
        bool changed = attempts < kMostAdjustments && adjust_for_refusal(o.body, token_key, dropped);
        if (!changed || (token_key != d.token_key && d.token_key_switched))
            throw describe_api_failure(o.status, o.body, d.address.host, d.model, d.key);
        if (token_key != d.token_key) d.token_key_switched = true;
        d.token_key = std::move(token_key);
        d.dropped = std::move(dropped);
    }
}

std::string OpenAiLlm::describe() { return impl_->model + " at " + impl_->address.host + " (API)"; }

bool OpenAiLlm::caches_prompt() { return false; }

// Asks for a 16-token reply with default options and returns it trimmed; any failure of chat
// propagates to the caller.
std::string OpenAiLlm::probe() {
    Options options;
    options.reply_tokens = 16;
    std::string reply;
    Llm& self = *this;
    self.chat({{"user", "Reply with the single word: ready"}}, options,
              [&reply](std::string_view piece) { reply.append(piece); });
    return std::string(trim_view(reply));
}

bool OpenAiLlm::reasons() {
    // Locked because chat may be changing reasons on another thread.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->reasons;
}

}  // namespace wexhollow
