#include "engine/llm/playground_server.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/console.hpp"
#include "engine/errands/yes_no_judge.hpp"
#include "engine/llm/head_deadline.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/seconds_since.hpp"
#include "wexhollow-utils/json_number.hpp"
#include "wexhollow-utils/loopback_host.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The largest request body read. A conversation's messages come nowhere near
// it, and a larger body would be held whole and passed to the model.
constexpr size_t kMaxBodyBytes = 1048576;
// How long a worker waits for a request's head before it closes the
// connection, and then for its body.
constexpr std::chrono::seconds kHeadLimit{5};
// The text repeats kHeadLimit's value, so changing one means changing the other.
constexpr const char* kBodyTooLate = "the request body did not come within 5 s";
// What a request that matches no route is told.
constexpr const char* kNoRoute =
    "no such route; there are GET /api/version, GET /api/tags, POST /api/chat and POST /api/judge";

// A streamed reply whose client has gone.
struct ClientGone : std::runtime_error {
    // Thrown only by a streamed chat's write_line when the sink refuses a write, and caught inside
    // that stream's content provider.
    ClientGone() : std::runtime_error("the client left") {}
};

// Model text is not always valid UTF-8; what is served never fails for it.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Ollama reports durations in nanoseconds; for example, 1.5 s gives 1500000000, and any fraction
// of a nanosecond is cut toward zero.
int64_t nanoseconds(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

// Parsing failures throw this, but the route handlers catch any std::exception, so what counts is
// its message, which becomes the 400 body.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every error reply goes through here, so clients read one shape whatever the status.
void answer_error(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(dump(json{{"error", text}}), "application/json");
}

// With exceptions turned off, malformed text parses to a discarded value, which is not an object,
// so bad JSON and a non-object body both get the same 400.
json parse_body(const httplib::Request& req) {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) throw BadRequest("the request body was not a JSON object");
    return body;
}

// Keys other than role and content are ignored. An empty array passes the loop and is rejected
// afterwards. For example, [{"role":"user","content":"hi"}] gives one Message.
std::vector<Message> parse_served_messages(const json& body) {
    auto list = body.find("messages");
    if (list == body.end() || !list->is_array()) throw BadRequest("the request needs a messages array");
    std::vector<Message> out;
    for (const auto& m : *list) {
        if (!m.is_object() || !m.contains("role") || !m.contains("content"))
            throw BadRequest("every message needs a role and content");
        if (!m["role"].is_string() || !m["content"].is_string())
            throw BadRequest("each message's \"role\" and \"content\" must be strings");
        out.push_back({m["role"].get<std::string>(), m["content"].get<std::string>()});
    }
    if (out.empty()) throw BadRequest("the messages array was empty");
    return out;
}

// The member `key` when it is there and of the kind asked; the words say
// what it must be otherwise.
template <typename T>
T typed_member(const json& object, const char* key, T fallback, bool (json::*is_kind)() const noexcept,
               const char* must_be) {
    // A member that is present but null counts as present, so "stream": null throws "must be true
    // or false" instead of taking the fallback.
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!((*it).*is_kind)()) throw BadRequest("\"" + std::string(key) + "\" must be " + must_be);
    return it->get<T>();
}

// A missing or non-object "options" keeps the server's defaults without an error, unlike the typed
// members below. Ollama options not read here are ignored.
Options parse_served_options(const json& body, Options options) {
    auto given = body.find("options");
    if (given == body.end() || !given->is_object()) return options;
    options.reply_tokens = json_whole_member(*given, "num_predict", options.reply_tokens);
    options.temperature = typed_member(*given, "temperature", options.temperature, &json::is_number, "a number");
    options.top_p = typed_member(*given, "top_p", options.top_p, &json::is_number, "a number");
    options.top_k = json_whole_member(*given, "top_k", options.top_k);
    return options;
}

// The reply always says "stop", and load_duration is 0. A streamed chat passes empty content
// because its pieces were already sent.
json final_reply(const Options& options, const Timing& t, double elapsed, const std::string& content) {
    json out = {{"done", true},
                {"done_reason", "stop"},
                {"eval_count", t.reply_tokens},
                {"eval_duration", nanoseconds(t.reply_seconds)},
                {"load_duration", 0},
                {"message", {{"content", content}, {"role", "assistant"}}},
                {"model", options.model},
                {"prompt_eval_count", t.prompt_tokens},
                {"prompt_eval_duration", nanoseconds(t.prompt_seconds)},
                {"total_duration", nanoseconds(elapsed)}};
    // A negative cached_tokens means the backend cannot say, so the field is left out instead of
    // being reported as a count.
    if (t.cached_tokens >= 0) out["cached_eval_count"] = t.cached_tokens;
    return out;
}

// "-- label: N tok in (C cached), R tok out in S.SSs"
void print_counts(const char* label, const Timing& t) {
    // For example, 120 prompt tokens with 100 cached, 30 reply tokens and 1.234 s print "--
    // playground: 120 tok in (100 cached), 30 tok out in 1.23s".
    std::string cached = t.cached_tokens >= 0 ? " (" + std::to_string(t.cached_tokens) + " cached)" : "";
    print_out("-- %s: %d tok in%s, %d tok out in %.2fs\n", label, t.prompt_tokens, cached.c_str(), t.reply_tokens,
              t.reply_seconds);
}

// host, or host:port with the given port (any port when port is negative);
// an IPv6 host only in brackets, as a Host header writes it.
bool loopback_authority(std::string_view authority, int port) {
    // The last colon marks a port only when it comes after any closing bracket. "[::1]:8080"
    // splits into "[::1]" and "8080", while "[::1]" has no port. A bare "::1" splits into ":" and
    // "1", and is then refused because its name has a colon but no bracket.
    std::string_view name = authority, digits;
    const size_t colon = authority.rfind(':'), close = authority.rfind(']');
    const bool has_port = colon != std::string_view::npos && (close == std::string_view::npos || colon > close);
    if (has_port) {
        name = authority.substr(0, colon);
        digits = authority.substr(colon + 1);
        // Digits are limited to one to five decimal characters, so stoi cannot overflow.
        // "localhost:" is refused.
        if (digits.empty() || digits.size() > 5) return false;
        for (char c : digits)
            if (c < '0' || c > '9') return false;
    }
    if (name.find(':') != std::string_view::npos && !name.starts_with('[')) return false;
    if (!is_loopback_host(name)) return false;
    // A negative port, used for Origin, accepts any port. A port of 99999 parses but never matches
    // a real port.
    return !has_port || port < 0 || std::stoi(std::string(digits)) == port;
}

}  // namespace

bool loopback_request(std::string_view host, const std::string* origin, int port) {
    if (!loopback_authority(host, port)) return false;
    if (!origin) return true;
    constexpr std::string_view kScheme = "http://";
    std::string_view o = *origin;
    return o.size() > kScheme.size() && equal_ignoring_case(o.substr(0, kScheme.size()), kScheme) &&
           loopback_authority(o.substr(kScheme.size()), -1);
}

int serve(Llm& llm, const Options& options, std::string_view world, int port) {
    httplib::Server server;
    // The library's default would let a second server share the port and
    // take turns with it over the requests; a port in use is a failure here.
    server.set_socket_options([](socket_t sock) { httplib::set_socket_opt(sock, SOL_SOCKET, SO_REUSEADDR, 1); });
    // Held for a whole chat or judgement. A streamed chat takes it inside its content provider, so
    // the wait happens while the body is being written, not inside the route handler.
    std::mutex model_mutex;
    server.set_payload_max_length(kMaxBodyBytes);
    // It gets the server and port before any handler runs. The hooks below report to it through
    // static calls when a head and then a whole request have arrived.
    HeadDeadline head_deadline(server, port, kHeadLimit);
    // The library answers a body past the cap with 413, a request no route
    // takes with 404, and a body it could not read with 400, itself; the body
    // says so as the other errors do.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // An error reply also means the request has arrived, so no further wait applies to it.
        HeadDeadline::request_received();
        // The empty-body checks keep the JSON errors that the handlers already wrote. Only the
        // library's bare 400 for a body cut short becomes 408.
        if (res.status == 400 && res.body.empty() && HeadDeadline::body_cut()) {
            answer_error(res, 408, kBodyTooLate);
        } else if (res.status == 413) {
            answer_error(res, 413, "the request body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
        } else if (res.status == 404 && res.body.empty()) {
            answer_error(res, 404, kNoRoute);
        } else {
            // Any other status, including this file's own JSON errors, is left as it stands.
            return httplib::Server::HandlerResponse::Unhandled;
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr thrown) {
        // Kept as the text when the thrown value is not a std::exception.
        std::string text = "the request could not be answered";
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        answer_error(res, 500, text);
    });

    // Origin is passed only when the header exists, because the empty string returned for a
    // missing header would fail the loopback check. The local origin stays alive for the whole
    // call.
    auto allowed = [port](const httplib::Request& req) {
        std::string origin = req.get_header_value("Origin");
        return req.has_header("Host") &&
               loopback_request(req.get_header_value("Host"), req.has_header("Origin") ? &origin : nullptr, port);
    };
    // Only this machine's own pages and programs may drive the model: a page
    // from elsewhere, or a name rebound to 127.0.0.1, is turned away unanswered.
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        // The first hook to see a request, so the head is known to be complete here.
        HeadDeadline::head_received();
        // Two Host lines may name two servers: which one was meant cannot be told.
        if (req.get_header_value_count("Host") > 1) {
            answer_error(res, 400, "the request has more than one Host header");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Unhandled lets routing go on to the matching route.
        if (allowed(req)) return httplib::Server::HandlerResponse::Unhandled;
        answer_error(res, 403, "only pages and programs on this machine may use the playground server");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_post_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        // The allow check runs again because this hook can also run for requests already turned
        // away. Vary stops a cache from reusing one origin's answer for another.
        if (!req.has_header("Origin") || !allowed(req)) return;
        res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
        res.set_header("Vary", "Origin");
    });

    // Every route starts here: its request is in hand, and no deadline runs
    // until its reply has been written.
    auto route = [](httplib::Server::Handler handler) {
        // Wraps each handler so the deadline hears that the request arrived before the handler
        // runs.
        return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            HeadDeadline::request_received();
            handler(req, res);
        };
    };
    // Answers a preflight on any path with 204. The Allow-Origin header is added by the
    // post-routing hook.
    server.Options("/.*", route([](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
        res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
    }));
    server.Get("/api/version", route([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(dump(json{{"backend", llm.describe()}, {"version", "wexhollow"}}), "application/json");
    }));
    server.Get("/api/tags", route([&](const httplib::Request&, httplib::Response& res) {
        // Lists exactly one model, the configured name, with no known parameter size.
        json model = {{"description", llm.describe()},
                      {"details", {{"parameter_size", nullptr}}},
                      {"name", options.model}};
        res.set_content(dump(json{{"models", json::array({model})}}), "application/json");
    }));

    server.Post("/api/chat", route([&](const httplib::Request& req, httplib::Response& res) {
        std::vector<Message> messages;
        Options asked;
        // As in Ollama, a chat streams unless the body says otherwise.
        bool stream = true;
        try {
            json body = parse_body(req);
            messages = parse_served_messages(body);
            // Starts from the server's options, so the model name in replies is always the
            // server's own.
            asked = parse_served_options(body, options);
            stream = typed_member(body, "stream", true, &json::is_boolean, "true or false");
        } catch (const std::exception& e) {
            return answer_error(res, 400, e.what());
        }
        if (stream) {
            // The provider runs after this handler has returned, so the messages and options are
            // moved into it. llm and model_mutex live in serve's frame while listen runs.
            HeadDeadline::set_streamed_body(
                res, "application/x-ndjson", [&llm, &model_mutex, messages = std::move(messages), asked = std::move(asked)](
                                            size_t, httplib::DataSink& sink) {
                    std::lock_guard<std::mutex> lock(model_mutex);
                    // A client that has gone stops the model: the failed write
                    // ends the chat, which would hold the model from everyone else.
                    auto write_line = [&sink](const json& line) {
                        std::string text = dump(line) + "\n";
                        if (!sink.write(text.data(), text.size())) throw ClientGone();
                    };
                    try {
                        auto start = Clock::now();
                        Timing t = llm.chat(messages, asked, [&](std::string_view piece) {
                            // Empty pieces are skipped, so no line carries blank content.
                            if (piece.empty()) return;
                            write_line({{"done", false},
                                        {"message", {{"content", piece}, {"role", "assistant"}}},
                                        {"model", asked.model}});
                        });
                        // The last line carries the counts, with empty content.
                        write_line(final_reply(asked, t, seconds_since(start), ""));
                        print_counts("playground", t);
                    } catch (const ClientGone&) {
                        print_out("-- playground: the client left; its reply was stopped\n");
                        std::cout.flush();
                        // Returning false makes the library drop the connection instead of ending
                        // the body.
                        return false;
                    } catch (const std::exception& e) {
                        print_out("-- playground: %s\n", e.what());
                        // The success status was already set, so a failure during the stream can
                        // only be reported as an {"error"} line. If that write fails too, the
                        // connection is dropped.
                        try {
                            write_line({{"error", e.what()}});
                        } catch (const ClientGone&) {
                            return false;
                        }
                    }
                    std::cout.flush();
                    // Marks the body as complete; it is reached only after the final line or an
                    // error line was written.
                    sink.done();
                    return true;
                });
            return;
        }
        // Without streaming, the lock is taken here, the pieces are gathered, and one JSON object
        // is sent.
        std::lock_guard<std::mutex> lock(model_mutex);
        try {
            auto start = Clock::now();
            std::string text;
            Timing t = llm.chat(messages, asked, [&](std::string_view piece) { text.append(piece); });
            res.set_content(dump(final_reply(asked, t, seconds_since(start), text)), "application/json");
            print_counts("asked", t);
        } catch (const std::exception& e) {
            // A failed chat discards any text gathered so far and answers 500.
            answer_error(res, 500, e.what());
            print_out("-- asked: %s\n", e.what());
        }
        std::cout.flush();
    }));

    server.Post("/api/judge", route([&](const httplib::Request& req, httplib::Response& res) {
        std::vector<Message> messages;
        json body;
        std::string question;
        try {
            body = parse_body(req);
            messages = parse_served_messages(body);
            // A missing question falls back to the empty string, which is rejected just below.
            question = typed_member(body, "question", std::string(), &json::is_string, "a string");
        } catch (const std::exception& e) {
            return answer_error(res, 400, e.what());
        }
        if (question.empty()) return answer_error(res, 400, "the request needs a question");
        std::lock_guard<std::mutex> lock(model_mutex);
        auto start = Clock::now();
        try {
            std::string raw;
            // The caller gets the raw answer too, so it is asked for whole.
            Timing t = llm.chat(yes_no_question(messages, question), judge_options(options, false),
                                [&](std::string_view piece) { raw.append(piece); });
            // Both the yes share and the raw text go to judge_verdict; yes_share is sent as JSON
            // null when the backend gives none.
            const char* verdict = verdict_word(judge_verdict(t.yes_share, raw));
            // Unlike final_reply, cached_eval_count is sent even when it is negative.
            res.set_content(dump(json{{"cached_eval_count", t.cached_tokens},
                                      {"prompt_eval_count", t.prompt_tokens},
                                      {"raw", raw},
                                      {"seconds", seconds_since(start)},
                                      {"verdict", verdict},
                                      {"yes_share", t.yes_share ? json(*t.yes_share) : json(nullptr)}}),
                            "application/json");
            std::string cached = t.cached_tokens >= 0 ? " (" + std::to_string(t.cached_tokens) + " cached)" : "";
            print_out("-- judged: %s (\"%s\")%s, %d tok in%s, %.2fs\n", verdict, raw.c_str(),
                      yes_share_note(t.yes_share).c_str(), t.prompt_tokens, cached.c_str(), seconds_since(start));
        } catch (const std::exception& e) {
            answer_error(res, 500, e.what());
            print_out("-- judged: %s\n", e.what());
        }
        std::cout.flush();
    }));

    // The warm-up runs before binding, so a port in use is found only after the world prefix has
    // been read in.
    Prefiller prefiller(&llm, options);
    WorldWarmup warm = prefiller.warm_world(world);
    double rate = prefill_rate(warm);
    // A rate of 0 means there was nothing to measure, and the line is left out.
    if (rate > 0)
        print_out("world:      %d tok cached in %.2fs, at %.0f tok/s\n", warm.world.prompt_tokens,
                  warm.world.prompt_seconds, rate);
    print_out("serving:    http://127.0.0.1:%d -- point the playground's back end here\n", port);
    print_out("            one turn at a time, sharing the cache the game would use\n");
    std::cout.flush();

    // Binds only to the loopback address. listen_after_bind blocks until the server stops, which
    // returns 0; a failure to bind or listen returns 1.
    if (!server.bind_to_port("127.0.0.1", port) || !server.listen_after_bind()) {
        std::cerr << ("wexhollow_app: could not listen on port " + std::to_string(port) + "\n");
        std::cerr.flush();
        return 1;
    }
    return 0;
}

}  // namespace wexhollow
