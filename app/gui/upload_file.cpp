/*
 * Streams one file from disk as the body of a POST and folds the outcome into an Upload. split_url
 * and configure_client turn the address into an httplib client. The provide lambda reads the
 * requested slice of the file into one 64 KiB buffer, checks cancel first and reports progress
 * after each write. Afterwards the stopped and read_failed flags it sets take precedence over the
 * library's own result.
 */
#include "gui/upload_file.hpp"

#include <fstream>

#include "gui/http_client.hpp"
#include "gui/text.hpp"

namespace wexhollow::gui {

Upload upload_file(const std::string& url, const std::filesystem::path& file,
                   const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::function<void(uint64_t, uint64_t)>& progress, const std::function<bool()>& cancel,
                   const std::filesystem::path& ca_file, int read_seconds) {
    Upload out;
    const auto parts = split_url(url);
    if (!parts) {
        out.error = "not an http(s) address: " + url;
        return out;
    }
    const std::string unreadable = "could not read " + narrow_path(file);
    std::ifstream in(file, std::ios::binary);
    // An empty file and a file that cannot be opened both give size 0 and fail as unreadable.
    const uint64_t size = in ? file_size_or_zero(file) : 0;
    if (size == 0) {
        out.error = unreadable;
        return out;
    }
    auto client = configure_client(parts->origin, read_seconds, ca_file);
    if (!client) {
        out.error = "not an http(s) address: " + url;
        return out;
    }
    // A redirect comes back as its own status: for example, 302 gives ok false and "HTTP 302".
    client->set_follow_location(false);
    httplib::Headers request_headers;
    for (const auto& [name, value] : headers) request_headers.emplace(name, value);

    std::vector<char> buffer(65536);
    bool stopped = false;
    bool read_failed = false;
    auto provide = [&](size_t offset, size_t length, httplib::DataSink& sink) {
        if (cancel && cancel()) {
            stopped = true;
            return false;
        }
        // Clearing the stream flags lets a seek and read work after an earlier read hit end of
        // file. Seeking to offset reads each piece wherever the library asks. A 100000-byte file
        // can go as 65536 bytes at offset 0, then 34464 at 65536, with progress (65536, 100000),
        // then (100000, 100000).
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(buffer.data(), static_cast<std::streamsize>(std::min(buffer.size(), length)));
        const auto got = in.gcount();
        if (got <= 0) {
            read_failed = true;
            return false;
        }
        if (!sink.write(buffer.data(), static_cast<size_t>(got))) return false;
        if (progress) progress(offset + static_cast<uint64_t>(got), size);
        return true;
    };
    const auto result = client->Post(parts->target, request_headers, static_cast<size_t>(size), provide,
                                     "application/zip");
    // Cancel is checked before read errors and the library's result, since a provider that returns
    // false also makes the request fail.
    if (stopped) {
        out.stopped = true;
    } else if (read_failed) {
        out.error = unreadable;
    } else if (result) {
        out.status = result->status;
        out.body = result->body.substr(0, upload_body_kept);
        out.ok = result->status >= 200 && result->status <= 299;
        if (!out.ok) out.error = "HTTP " + std::to_string(result->status);
    } else {
        switch (result.error()) {
            case httplib::Error::Connection:
            case httplib::Error::ConnectionTimeout:
                out.error = "could not reach the server";
                break;
            case httplib::Error::Read:
            case httplib::Error::Timeout:
                out.error = "the server did not answer";
                break;
            case httplib::Error::Write:
            case httplib::Error::Canceled:
                out.error = "the connection was lost part of the way";
                break;
            default:
                out.error = "the transfer failed (" + httplib::to_string(result.error()) + ")";
        }
    }
    return out;
}

}  // namespace wexhollow::gui
