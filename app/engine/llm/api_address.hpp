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

// Why a bearer key may not go to this address (plain http to another
// machine, where anyone on the way can read it); empty when it may or when
// there is no key.
std::string unencrypted_key_refusal(const ApiAddress& address, std::string_view key);

}  // namespace wexhollow
