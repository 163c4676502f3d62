/*
 * Checks an API address as the user typed it and splits it into a base URL, a bare host and a path
 * with the chat completions endpoint removed. Anything it cannot use throws ApiError kind 9. The
 * loopback test and the key refusal then use the split host and scheme to decide whether a bearer
 * key may travel over plain http.
 */
#include "engine/llm/api_address.hpp"

#include "engine/llm/api_error.hpp"
#include "engine/line_fields.hpp"
#include "wexhollow-utils/loopback_host.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// True when any byte of text is in bytes, or, with or_space, is white space.
bool has_any(std::string_view text, std::string_view bytes, bool or_space) {
    for (char c : text)
        if (bytes.find(c) != std::string_view::npos || (or_space && std::isspace(static_cast<unsigned char>(c))))
            return true;
    return false;
}

void strip_slashes(std::string& path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
}

}  // namespace

ApiAddress chat_completions_url(std::string_view address) {
    auto unusable = [&] {
        return ApiError(9, 0, "The API address is not one this can use: " + std::string(address.substr(0, 120)));
    };
    std::string_view text = trim_view(address);
    if (text.empty()) throw ApiError(9, 0, "No API address is set.");
    ApiAddress out;
    std::string_view rest = text;
    // The scheme is optional. Without "://", secure keeps its default of true, so
    // "localhost:8080/v1" is read as https.
    size_t sep = text.size() >= 3 ? text.find("://") : std::string_view::npos;
    if (sep != std::string_view::npos) {
        const std::string scheme = to_lower(text.substr(0, sep));
        if (scheme == "https")
            out.secure = true;
        else if (scheme == "http")
            out.secure = false;
        else
            throw unusable();
        rest = text.substr(sep + 3);
    }
    size_t slash = rest.find('/');
    std::string_view host_port = rest.substr(0, slash);
    std::string path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    // An empty host, or a '?', '@', '#' or space in the host, or '?', '#' or a space in the path,
    // is refused rather than guessed at.
    if (host_port.empty() || has_any(host_port, "?@#", true) || has_any(path, "?#", true)) throw unusable();
    strip_slashes(path);
    constexpr std::string_view kEndpoint = "/chat/completions";
    // Slashes are stripped before and after the endpoint. "/v1/chat/completions/" becomes
    // "/v1/chat/completions", then "/v1", and a bare "/" becomes "".
    if (path.ends_with(kEndpoint)) path.resize(path.size() - kEndpoint.size());
    strip_slashes(path);
    // Base keeps the port as typed; only host drops it.
    out.base = (out.secure ? "https://" : "http://") + std::string(host_port);
    out.path = std::move(path);
    out.host = std::string(host_port);
    // The port is cut at the last colon unless the host is bracketed: "example.org:8080" gives
    // "example.org", while "[::1]:8080" stays whole here. ":8080" leaves an empty host and throws.
    if (host_port.front() != '[' && host_port.find(':') != std::string_view::npos)
        out.host = std::string(host_port.substr(0, host_port.rfind(':')));
    if (out.host.empty()) throw unusable();
    return out;
}

bool is_loopback_address(const ApiAddress& address) {
    std::string_view host = address.host;
    // A bracketed literal is cut just after ']', so "[::1]:8080" is tested as "[::1]".
    if (host.starts_with('[')) host = host.substr(0, host.find(']') + 1);
    return is_loopback_host(host);
}

std::string unencrypted_key_refusal(const ApiAddress& address, std::string_view key) {
    // No refusal when there is no key, when the address is https, or when it points at this
    // machine.
    if (key.empty() || address.secure || is_loopback_address(address)) return {};
    return "The API key would travel unencrypted to " + address.host + ". Use an https:// address for it, or no key.";
}

}  // namespace wexhollow
