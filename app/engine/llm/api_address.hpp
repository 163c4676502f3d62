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

// Whether the address's host is this machine (the shared loopback rule; a
// bracketed IPv6 literal is read without its port).
bool is_loopback_address(const ApiAddress& address);

}  // namespace wexhollow
