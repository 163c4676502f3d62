#pragma once
// The sentences of every failure of the OpenAI-compatible client: the server
// named by its host, what it said quoted tidily with the key blotted out.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "engine/llm/api_error.hpp"

namespace wexhollow {

// What stands where the API key would be shown.
inline constexpr std::string_view kKeyMark = "[the key]";

// The longest tail of text that is a proper beginning of whole.
size_t unfinished_tail(std::string_view text, std::string_view whole);

// Puts the mark in place of the key in text that comes in pieces, holding
// back only what might be the key's beginning. A key of 7 bytes or fewer is
// too short to tell from text, and passes unchanged.
class KeyMask {
public:
    KeyMask() = default;
    explicit KeyMask(std::string_view key);
    std::string feed(std::string_view piece);
    // What is held back, at the end of the text.
    std::string flush();

private:
    std::string key_;
    std::string held_;
};

// The server's own message in an error body, or empty.
std::string server_error_text(std::string_view body);
// The message made fit to quote: the key hidden, one line, at most 240 bytes.
std::string tidy_server_text(std::string_view text, std::string_view key);
// The failure for an HTTP status other than 200.
ApiError describe_api_failure(int status, std::string_view body, std::string_view host, std::string_view model,
                              std::string_view key);
// The failure for an "error" member inside a 200 answer or a stream event.
ApiError stream_error(const nlohmann::json& error, std::string_view host, std::string_view model,
                      std::string_view key);
// The failure of an exchange that broke; part_way when the answer had begun.
ApiError transport_error(httplib::Error error, std::string_view host, bool part_way);

}  // namespace wexhollow
