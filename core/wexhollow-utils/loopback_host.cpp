#include "wexhollow-utils/loopback_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

// Tests a host string by parsing it with inet_pton, so only the strict textual forms it accepts
// can match a loopback address.
bool is_loopback_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr v6{};
        const std::string text(host);
        return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    }
    const std::string text = to_lower(host);
    if (text == "localhost") return true;
    in_addr v4{};
    // inet_pton takes only four decimal parts, never 0x7f.1 or 127.1.
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

}  // namespace wexhollow
