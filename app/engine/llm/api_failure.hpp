#pragma once
// The sentences of every failure of the OpenAI-compatible client: the server
// named by its host, what it said quoted tidily with the key blotted out.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "engine/llm/api_error.hpp"

namespace wexhollow {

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
