/*
 * Fetches one text document by GET and follows redirects itself, one hop at a time. Each hop
 * splits the address, builds a fresh client through configure_client, and lets the response
 * callback stop at a redirect. The Location can then be checked with redirect_target and
 * redirect_refusal before it is followed. Only a final 200 returns the body kept in memory; every
 * other outcome becomes a refusal with a reason.
 */
#include "gui/fetch_text.hpp"

#include "gui/http_client.hpp"

namespace wexhollow::gui {
namespace {

// Stores the reason only when the caller asked for one; returning nullopt lets each exit read as a
// single return.
std::nullopt_t refuse(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> fetch_text(const std::string& url, std::string* reason, const std::function<bool()>& cancel,
                                      const std::filesystem::path& ca_file) {
    std::string current = url;
    for (int hops = 0;; ++hops) {
        const auto parts = split_url(current);
        if (!parts) return refuse(reason, "not an http(s) address: " + current);
        auto client = configure_client(parts->origin, 60, ca_file);
        if (!client) return refuse(reason, "not an http(s) address: " + current);

        std::string location;
        std::string body;
        // A redirect that carries a Location stops the transfer before its body and leaves
        // location set for the hop below. A redirect without one falls through as an ordinary
        // status and ends as "HTTP 301" or similar.
        auto on_response = [&](const httplib::Response& response) {
            if (is_redirect_status(response.status) && response.has_header("Location")) {
                location = response.get_header_value("Location");
                return false;
            }
            return true;
        };
        auto on_data = [&](const char* data, size_t length) {
            body.append(data, length);
            // The limit is checked after appending, so the stored body may pass it by part of one
            // chunk before the transfer is stopped.
            if (body.size() >= fetch_text_limit) return false;
            return !(cancel && cancel());
        };
        const auto result = client->Get(parts->target, httplib::Headers{}, on_response, on_data);

        if (!location.empty()) {
            // Hops count from 0, so with max_redirects at 20 the redirects seen on hops 0 to 19
            // are followed and the one on hop 20 is refused.
            if (hops >= max_redirects)
                return refuse(reason,
                              "could not read it (" + httplib::to_string(httplib::Error::ExceedRedirectCount) + ")");
            const auto next = redirect_target(current, location);
            if (!next) return refuse(reason, "the server redirected to an address that is not http(s): " + location);
            const std::string refusal = redirect_refusal(current, *next, false);
            if (!refusal.empty()) return refuse(reason, refusal);
            current = *next;
            continue;
        }
        if (result) {
            if (result->status == 200) return body;
            return refuse(reason, "HTTP " + std::to_string(result->status));
        }
        const auto error = result.error();
        if (error == httplib::Error::Connection || error == httplib::Error::ConnectionTimeout)
            return refuse(reason, "could not reach the server. Check that this PC is online.");
        return refuse(reason, "could not read it (" + httplib::to_string(error) + ")");
    }
}

}  // namespace wexhollow::gui
