/*
 * Turns every failure of the OpenAI-compatible client into an ApiError with a user-facing
 * sentence. For HTTP statuses, the server's own message is dug out of the body, the key is masked,
 * the text is flattened and shortened, and a kind is chosen by status. An error object arriving
 * inside a stream event is rewrapped as a body and routed the same way when its code is an HTTP
 * error status. Transport failures get their own sentences. KeyMask works incrementally, holding
 * back only bytes that could begin the key, so streamed text can be masked piece by piece.
 */
#include "engine/llm/api_failure.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/line_fields.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

using nlohmann::json;

// The quote suffix for messages that have no status to build on, or "" when the server said
// nothing usable.
std::string said(std::string_view body, std::string_view key) {
    std::string text = tidy_server_text(server_error_text(body), key);
    return text.empty() ? "" : " It said: " + text;
}

}  // namespace

std::string server_error_text(std::string_view body) {
    // Parsing without exceptions: bad JSON becomes a discarded value, which is neither array nor
    // object, and falls through to the text handling below.
    json value = json::parse(body, nullptr, false);
    if (value.is_array() && !value.empty() && value.front().is_object()) value = value.front();
    if (value.is_object()) {
        // Precedence: "error" as a string, then "error.message", then top-level "message", then
        // "detail". An object with none of these yields "".
        auto error = value.find("error");
        if (error != value.end()) {
            if (error->is_string()) return error->get<std::string>();
            if (error->is_object()) {
                auto message = error->find("message");
                if (message != error->end() && message->is_string()) return message->get<std::string>();
            }
        }
        for (const char* name : {"message", "detail"}) {
            auto it = value.find(name);
            if (it != value.end() && it->is_string()) return it->get<std::string>();
        }
        return "";
    }
    // Not JSON: an HTML page says nothing quotable, plain text does.
    if (body.find('<') != std::string_view::npos) return "";
    return std::string(trim_view(body));
}

// The largest n below whole.size() whose last n bytes of text equal whole's first n. With whole
// "[the key]", the text "ab[th" gives 3.
size_t unfinished_tail(std::string_view text, std::string_view whole) {
    if (whole.empty()) return 0;
    for (size_t n = std::min(text.size(), whole.size() - 1); n > 0; --n)
        if (text.substr(text.size() - n) == whole.substr(0, n)) return n;
    return 0;
}

KeyMask::KeyMask(std::string_view key) {
    // Keys of 7 bytes or fewer leave key_ empty, which makes feed a plain pass-through.
    if (key.size() > 7) key_ = key;
}

std::string KeyMask::feed(std::string_view piece) {
    if (key_.empty()) return std::string(piece);
    held_.append(piece);
    std::string out;
    size_t from = 0;
    // Each complete occurrence in the held text is replaced by the mark, with from moving past it
    // so matches never overlap.
    for (size_t at = held_.find(key_); at != std::string::npos; at = held_.find(key_, from)) {
        out.append(held_, from, at - from);
        out += kKeyMark;
        from = at + key_.size();
    }
    // Bytes that might start the key are kept for the next piece. With key "abcdefgh", feeding
    // "xabc" returns "x" and holds "abc", and then feeding "defghy" returns "[the key]y".
    const size_t keep = unfinished_tail(std::string_view(held_).substr(from), key_);
    out.append(held_, from, held_.size() - from - keep);
    held_.erase(0, held_.size() - keep);
    return out;
}

// At the end of the text the held bytes were never a whole key, so they are returned unmasked.
std::string KeyMask::flush() { return std::exchange(held_, std::string()); }

std::string tidy_server_text(std::string_view text, std::string_view key) {
    KeyMask mask(key);
    std::string out = mask.feed(text);
    out += mask.flush();
    // Line breaks and tabs become spaces so the quote fits one log or message line.
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    out = std::string(trim_view(out));
    if (out.size() > 240) {
        size_t cut = 240;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + "...";
    }
    return out;
}

ApiError describe_api_failure(int status, std::string_view body, std::string_view host_view, std::string_view model_view,
                              std::string_view key) {
    const std::string host(host_view), model(model_view);
    const std::string suffix = " (HTTP " + std::to_string(status) + ")";
    const std::string tidy = tidy_server_text(server_error_text(body), key);
    const std::string quote = tidy.empty() ? "" : " It said: " + tidy;
    int chosen = status;
    // A 400 whose text mentions an API key is worded as 401. The status reported and returned
    // stays 400.
    if (status == 400) {
        std::string lower = to_lower(tidy);
        if (lower.find("api key") != std::string::npos || lower.find("api_key") != std::string::npos) chosen = 401;
    }
    // Kinds: 2 for a key refused, 5 for out of credit or rate-limited, 3 for a model forbidden, 4
    // for no such model or endpoint. Other statuses fall through to the tests below.
    switch (chosen) {
        case 401:
            return {2, status, host + " did not accept the API key" + suffix + ". Check the key in Settings."};
        case 402:
            return {5, status, "The account at " + host + " is out of credit" + suffix + "." + quote};
        case 403:
            return {3, status, host + " will not let this key use " + model + suffix + "." + quote};
        case 404:
        case 405:
            return {4, status,
                    host + " has no model called " + model + ", or the address is not an API's" + suffix + "." + quote};
        case 429:
            return {5, status,
                    host + " is turning requests away" + suffix +
                        ": too many at once, or the account is out of credit." + quote};
        default:
            break;
    }
    // Any other status below 500 counts as a refused request, kind 6. This includes non-error
    // codes such as 302.
    if (status < 500) return {6, status, host + " did not accept the request" + suffix + "." + quote};
    return {7, status, host + " has trouble of its own" + suffix + ". Try again in a moment." + quote};
}

ApiError stream_error(const json& error, std::string_view host, std::string_view model, std::string_view key) {
    // Only a whole number counts as a code; text or a fraction is none.
    int64_t code = 0;
    if (error.is_object()) {
        auto it = error.find("code");
        if (it != error.end() && it->is_number_unsigned())
            code = it->get<uint64_t>() <= 599 ? static_cast<int64_t>(it->get<uint64_t>()) : 0;
        else if (it != error.end() && it->is_number_integer())
            code = it->get<int64_t>();
    }
    // Wrapping the error as {"error": ...} lets server_error_text find its message. Replacement
    // characters stand in for invalid UTF-8 instead of a throw.
    const std::string text = json{{"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
    // An error code in the HTTP error range gets the same sentence as that status would.
    if (code >= 400 && code <= 599) return describe_api_failure(static_cast<int>(code), text, host, model, key);
    return {7, 0, std::string(host) + " gave up part-way through." + said(text, key)};
}

ApiError transport_error(httplib::Error error, std::string_view host_view, bool part_way) {
    const std::string host(host_view);
    switch (error) {
        // TLS failures are kind 1 whether or not the answer had begun.
        case httplib::Error::SSLConnection:
            return {1, 0, "A secure connection to " + host + " could not be made."};
        case httplib::Error::SSLLoadingCerts:
        case httplib::Error::SSLServerVerification:
        case httplib::Error::SSLServerHostnameVerification:
            return {1, 0, host + " could not prove it is who it says it is, so nothing was sent to it."};
        default:
            break;
    }
    // Part-way wins over the error type, so a read timeout mid-answer reads as stopping, not as
    // slow.
    if (part_way) return {0, 0, host + " stopped answering part-way through."};
    if (error == httplib::Error::Read || error == httplib::Error::Timeout)
        return {0, 0, host + " took too long to answer."};
    return {0, 0, "Could not reach " + host + ". Check the address in Settings, and that this PC is online."};
}

}  // namespace wexhollow
