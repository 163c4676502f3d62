#include "engine/llm/api_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>

#include "engine/api_error.hpp"
#include "engine/line_fields.hpp"

namespace wexhollow {

namespace {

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
    size_t sep = text.size() >= 3 ? text.find("://") : std::string_view::npos;
    if (sep != std::string_view::npos) {
        std::string scheme(text.substr(0, sep));
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
    if (host_port.empty() || has_any(host_port, "?@#", true) || has_any(path, "?#", true)) throw unusable();
    strip_slashes(path);
    constexpr std::string_view kEndpoint = "/chat/completions";
    if (path.ends_with(kEndpoint)) path.resize(path.size() - kEndpoint.size());
    strip_slashes(path);
    out.base = (out.secure ? "https://" : "http://") + std::string(host_port);
    out.path = std::move(path);
    out.host = std::string(host_port);
    if (host_port.front() != '[' && host_port.find(':') != std::string_view::npos)
        out.host = std::string(host_port.substr(0, host_port.rfind(':')));
    if (out.host.empty()) throw unusable();
    return out;
}

bool is_loopback_host(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(1, close - 1);
    }
    std::string text(host);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

}  // namespace wexhollow
