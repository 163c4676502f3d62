/*
 * Holds the address rules shared by the launcher's fetches and the one factory for its HTTP
 * clients. split_url is the base test the other rules call. url_host reads the host from its
 * origin, is_file_address and redirect_refusal judge schemes and hosts, and redirect_target
 * resolves a Location and accepts only a result that split_url accepts again. configure_client
 * builds a non-redirecting client with fixed timeouts and certificate checks.
 */
#include "gui/http_client.hpp"

#include <cstring>
#include <system_error>

#include "gui/text.hpp"
#include "wexhollow-utils/loopback_host.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow::gui {

std::optional<UrlParts> split_url(std::string_view url) {
    if (url.size() < 3) return std::nullopt;
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = url.substr(0, sep);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const size_t slash = url.find('/', sep + 3);
    UrlParts parts;
    parts.origin = std::string(url.substr(0, slash));
    parts.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    if (parts.origin.size() <= sep + 3) return std::nullopt;
    return parts;
}

std::unique_ptr<httplib::Client> configure_client(const std::string& origin, int read_seconds,
                                                  const std::filesystem::path& ca_file) {
    std::unique_ptr<httplib::Client> client;
    try {
        client = std::make_unique<httplib::Client>(origin);
    } catch (const std::exception&) {
        return nullptr;  // a scheme the library does not speak
    }
    if (!client->is_valid()) return nullptr;
    // The library makes a plain-http client of an origin it cannot read;
    // only a client for the host our address rules looked at may be used.
    const auto host = url_host(origin);
    if (!host || to_lower(client->host()) != *host) return nullptr;
    client->set_follow_location(false);
    client->set_connection_timeout(20, 0);
    client->set_write_timeout(30, 0);
    client->set_read_timeout(read_seconds, 0);
    client->set_default_headers({{"User-Agent", "Wexhollow-Fetch/1.0"}});
    // mbedTLS has no store of its own: it trusts what it is given.
    if (!ca_file.empty())
        client->set_ca_cert_path(narrow_path(ca_file));
    else
        client->enable_system_ca(true);
    return client;
}

uint64_t file_size_or_zero(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

std::optional<std::string> url_host(std::string_view url) {
    const auto parts = split_url(url);
    if (!parts) return std::nullopt;
    // The host as the library reads it: a bracketed literal, else everything
    // up to a port, path, query or fragment.
    std::string_view authority = std::string_view(parts->origin).substr(parts->origin.find("://") + 3);
    std::string_view host;
    // split_url guarantees a non-empty authority, so front() is defined here. "[::1]:8080" gives
    // "::1", and "H:80" gives "h".
    if (authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
    } else {
        // With no slash after it, the origin keeps any query or fragment, which is why ? and # end
        // the host too.
        host = authority.substr(0, authority.find_first_of(":/?#"));
    }
    if (host.empty()) return std::nullopt;
    return to_lower(host);
}

bool is_file_address(std::string_view url) {
    if (url.starts_with("https://")) return split_url(url).has_value();
    if (!url.starts_with("http://")) return false;
    const auto host = url_host(url);
    return host && is_loopback_host(*host);
}

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> redirect_target(std::string_view from, std::string_view location) {
    // The fragment is dropped first, so a Location that is only a fragment becomes empty and leads
    // nowhere.
    location = location.substr(0, location.find('#'));
    const auto base = split_url(from);
    if (!base || location.empty()) return std::nullopt;
    std::string to;
    const size_t sep = location.find("://");
    const bool absolute = sep != std::string_view::npos && sep > 0 &&
                          location.find_first_of("/?") > sep;
    if (absolute) {
        to = location;
    } else if (location.starts_with("//")) {
        to = base->origin.substr(0, base->origin.find("://") + 1);
        to += location;
    } else if (location.starts_with("/")) {
        to = base->origin + std::string(location);
    } else {
        // Relative to the folder of the current target (a lone query keeps its path).
        std::string_view path = std::string_view(base->target).substr(0, base->target.find('?'));
        // From target "/d/f?q", "g" gives "/d/g" and "?r" gives "/d/f?r".
        if (!location.starts_with("?")) path = path.substr(0, path.rfind('/') + 1);
        to = base->origin + std::string(path) + std::string(location);
    }
    // Checking the result again rejects a Location that names another scheme, such as ftp, or an
    // empty host.
    if (!split_url(to)) return std::nullopt;
    return to;
}

std::string redirect_refusal(std::string_view from, std::string_view to, bool file_rule) {
    // The downgrade rule binds every caller; file_rule adds the https-or-loopback test of
    // is_file_address.
    if (from.starts_with("https://") && !to.starts_with("https://"))
        return "refused a redirect from https to http: " + std::string(to);
    if (file_rule && !is_file_address(to)) return "refused a redirect to an address that is not https: " + std::string(to);
    return {};
}

}  // namespace wexhollow::gui
