/*
 * Brings one file into its ".part" file over http(s), following redirects itself and resuming with
 * a Range request from the bytes already present. Each hop builds a client and sends one request.
 * on_response then picks how to open the file: it appends for a 206 that starts at the present
 * size, truncates for a 200, and treats the file as whole for a 416 when some bytes exist. on_data
 * writes, caps the file at the expected size and reports progress. A bad partial answer deletes
 * the ".part" file so that the next try starts from nothing.
 */
#include "gui/download_once.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

#include "gui/http_client.hpp"
#include "gui/text.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow::gui {
namespace {

// The first byte of a "bytes first-last/total" Content-Range.
std::optional<uint64_t> range_start(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // The unit is matched without regard to case.
    if (value.size() < 6 || to_lower(value.substr(0, 6)) != "bytes ") return std::nullopt;
    value.remove_prefix(6);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    uint64_t first = 0;
    size_t digits = 0;
    for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
        // Refuses a number that could pass UINT64_MAX before the next digit is added.
        if (first > (UINT64_MAX - 9) / 10) return std::nullopt;
        first = first * 10 + static_cast<uint64_t>(value[digits] - '0');
    }
    if (digits == 0 || digits >= value.size() || value[digits] != '-') return std::nullopt;
    return first;
}

std::string library_failure(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection:
        case httplib::Error::ConnectionTimeout:
            return "could not reach the server";
        case httplib::Error::Read:
        case httplib::Error::Timeout:
            return "the transfer stalled";
        case httplib::Error::Canceled:
            return "stopped";
        default:
            return "the transfer failed (" + httplib::to_string(error) + ")";
    }
}

}  // namespace

std::string overlong_reason(uint64_t expected_bytes) {
    return "the server sent more than the " + std::to_string(expected_bytes) + " bytes the manifest gives";
}

std::string download_once(const std::string& url, const std::filesystem::path& part_path, uint64_t expected_bytes,
                          int read_seconds, const std::function<bool(uint64_t)>& progress,
                          const std::filesystem::path& ca_file) {
    const uint64_t present = file_size_or_zero(part_path);
    // An empty file is complete only once its ".part" is there.
    std::error_code exists_ec;
    // With expected_bytes 0 and no ".part" file, the request still goes out, and on_data then
    // writes nothing and stops at the first byte.
    if (present >= expected_bytes && (expected_bytes != 0 || std::filesystem::exists(part_path, exists_ec))) return {};
    if (!split_url(url)) return "not an http(s) address: " + url;
    if (!is_file_address(url)) return "not an https address: " + url;
    const std::string part_text = narrow_path(part_path);

    std::string current = url;
    // hops counts the redirects followed; each pass of the loop sends one request.
    for (int hops = 0;; ++hops) {
        const auto parts = split_url(current);
        auto client = configure_client(parts->origin, read_seconds, ca_file);
        if (!client) return "not an http(s) address: " + current;
        httplib::Headers headers;
        // The range always starts at the size found on entry, even after redirects, which is why a
        // 206 must start exactly there.
        if (present != 0) headers.emplace("Range", "bytes=" + std::to_string(present) + "-");

        std::ofstream out;
        std::string error;
        std::string location;
        bool whole = false;
        bool bad_part = false;
        bool answered = false;
        // have counts the whole file, not just this transfer, so progress and the size cap see the
        // total.
        uint64_t have = present;

        auto on_response = [&](const httplib::Response& response) {
            answered = true;
            const int status = response.status;
            // Returning false drops the redirect's body; the new address is followed after Get
            // returns.
            if (is_redirect_status(status) && response.has_header("Location")) {
                location = response.get_header_value("Location");
                return false;
            }
            if (status == 206) {
                // Appending is right only when the answer starts where the file stops.
                if (!response.has_header("Content-Range")) {
                    error = "the server's partial answer has no Content-Range";
                    bad_part = true;
                    return false;
                }
                const auto first = range_start(response.get_header_value("Content-Range"));
                if (!first || *first != present) {
                    error = "the server's partial answer does not start at byte " + std::to_string(present);
                    bad_part = true;
                    return false;
                }
                out.open(part_path, std::ios::binary | std::ios::app);
            } else if (status == 200) {
                // The server ignored the range: the file starts over, and have is reset so the cap
                // counts from zero.
                have = 0;
                out.open(part_path, std::ios::binary | std::ios::trunc);
            } else if (status == 416 && present != 0) {
                whole = true;
                return false;
            } else {
                error = "HTTP " + std::to_string(status);
                return false;
            }
            if (!out) {
                error = "could not write " + part_text;
                return false;
            }
            return true;
        };
        auto on_data = [&](const char* data, size_t length) {
            // A server that sends more than the manifest gives could fill the
            // disk before the size check after the transfer sees it.
            const uint64_t room = expected_bytes - std::min(have, expected_bytes);
            const bool too_long = length > room;
            if (too_long) length = static_cast<size_t>(room);
            out.write(data, static_cast<std::streamsize>(length));
            if (!out) {
                error = "could not write " + part_text + " (is the disk full?)";
                return false;
            }
            have += length;
            // Progress still hears of the last, truncated piece, so the caller sees the final
            // count.
            const bool go_on = progress(have);
            if (too_long) {
                error = overlong_reason(expected_bytes);
                return false;
            }
            return go_on;
        };

        const auto result = client->Get(parts->target, headers, on_response, on_data);
        // Closing flushes, and a failure there is reported like a failed write unless an earlier
        // error is already set.
        if (out.is_open()) {
            out.close();
            if (!out && error.empty()) error = "could not write " + part_text + " (is the disk full?)";
        }

        if (!location.empty()) {
            // Once max_redirects hops have been followed, the next redirect ends the try.
            if (hops >= max_redirects)
                return "the transfer failed (" + httplib::to_string(httplib::Error::ExceedRedirectCount) + ")";
            const auto next = redirect_target(current, location);
            if (!next) return "the server redirected to an address that is not http(s): " + location;
            // Each new address is checked against the current one before it is followed, and a
            // non-empty refusal ends the try.
            const std::string refusal = redirect_refusal(current, *next, true);
            if (!refusal.empty()) return refusal;
            current = *next;
            continue;
        }
        // Only a bad partial answer discards the bytes; after any other failure the ".part" file
        // stays and the next try resumes from it.
        if (bad_part) {
            // The retry then asks for the whole file.
            std::error_code ec;
            std::filesystem::remove(part_path, ec);
        }
        if (!error.empty()) return error;
        if (whole) return {};
        // The library hands a 204 on without asking the response handler.
        if (result) return answered ? std::string() : "HTTP " + std::to_string(result->status);
        // No response came back, so the library's error becomes the reason.
        return library_failure(result.error());
    }
}

}  // namespace wexhollow::gui
