#pragma once
// The one place where the launcher makes an HTTP client, and the address
// rules every fetch shares.
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow::gui {

struct UrlParts {
    std::string origin;  // scheme, "://" and authority, as written
    std::string target;  // from the first "/" after the authority; "/" when none
};

// Nothing unless the scheme is exactly "http" or "https" and the authority
// is not empty.
std::optional<UrlParts> split_url(std::string_view url);

// A client for one request: 20 s to connect, 30 s to write, read_seconds to
// read, one User-Agent header, certificates and host names verified against
// the system's CA bundle (or ca_file, which only tests give). Redirects are
// not followed by the library: the callers follow them hop by hop so that
// every address can be checked. Empty when the library cannot make a client
// of the origin (a port that is not a number from 1 to 65535).
std::unique_ptr<httplib::Client> configure_client(const std::string& origin, int read_seconds,
                                                  const std::filesystem::path& ca_file = {});

// The size of the file, following links; 0 when it cannot be had.
uint64_t file_size_or_zero(const std::filesystem::path& path);

// The host the client would connect to, lower-cased, without brackets or port.
std::optional<std::string> url_host(std::string_view url);
// Where installation files may come from: https, or plain http on a
// loopback host (tests and local mirrors).
bool is_file_address(std::string_view url);

// 301, 302, 303, 307 and 308: the answers that name a new address.
bool is_redirect_status(int status);
// The address a Location header leads to from `from`; nothing when it does
// not lead to an http(s) address.
std::optional<std::string> redirect_target(std::string_view from, std::string_view location);
// Why the hop from `from` to `to` is refused, empty when it is allowed: never
// from https to http, and for installation files never off the file rule.
std::string redirect_refusal(std::string_view from, std::string_view to, bool file_rule);

// The most hops a fetch follows, as many as the library would.
inline constexpr int max_redirects = 20;

}  // namespace wexhollow::gui
