#pragma once
// The address of an OpenAI-compatible API as the user typed it, checked and
// split into what the HTTP client needs and what messages call the server.
#include <string>
#include <string_view>

namespace wexhollow {

struct ApiAddress {
    std::string base;  // scheme, "://", host and any port typed
    std::string host;  // without the port; a bracketed IPv6 literal keeps it
    std::string path;  // what comes before "/chat/completions", no trailing "/"
    bool secure = true;
};

// Throws ApiError kind 9 for an empty or unusable address.
ApiAddress chat_completions_url(std::string_view address);

// localhost, 127.0.0.0/8 or ::1; a host as ApiAddress keeps it (an IPv6
// literal in brackets, with or without its port) is understood too.
bool is_loopback_host(std::string_view host);

}  // namespace wexhollow
