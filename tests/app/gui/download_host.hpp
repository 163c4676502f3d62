#pragma once
// A download host on 127.0.0.1 for the fetch tests: files served with the
// library's own range handling, or handlers that misbehave on purpose, and a
// record of every request's path and Range header.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/test_certificates.hpp"

namespace wexhollow::test {

struct Request {
    std::string path;
    std::string range;  // empty when none was sent
};

class DownloadHost {
    static constexpr const char* range_override = "X-Test-Content-Range";

public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // With certificates, an https host showing the named one.
    explicit DownloadHost(const TestCertificates* tls = nullptr, const std::string& name = "host") {
        if (tls)
            server_ = std::make_unique<httplib::SSLServer>(tls->cert(name).c_str(), tls->key(name).c_str());
        else
            server_ = std::make_unique<httplib::Server>();
        scheme_ = tls ? "https" : "http";
        server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back({req.path, req.get_header_value("Range")});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // A handler that wants its own Content-Range names it in this header;
        // "-" removes the one the library wrote.
        server_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.has_header(range_override)) return;
            const std::string value = res.get_header_value(range_override);
            res.headers.erase(range_override);
            res.headers.erase("Content-Range");
            if (value != "-") res.set_header("Content-Range", value);
        });
        server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = handlers_.find(req.path);
                if (it != handlers_.end()) {
                    const size_t n = served_[req.path]++;
                    handler = it->second[std::min(n, it->second.size() - 1)];
                }
            }
            if (handler)
                handler(req, res);
            else
                res.status = 404;
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        server_->wait_until_ready();
    }
    ~DownloadHost() {
        release();
        server_->stop();
        thread_.join();
    }
    DownloadHost(const DownloadHost&) = delete;
    DownloadHost& operator=(const DownloadHost&) = delete;

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

    // The n-th request of the path gets the n-th handler; the last one repeats.
    void on(const std::string& path, std::vector<Handler> handlers) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[path] = std::move(handlers);
        served_[path] = 0;
    }
    void serve(const std::string& path, const std::string& body) { on(path, {serving(body)}); }

    // The body, with ranges answered by the library (206 or 416).
    static Handler serving(std::string body) {
        return [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/octet-stream");
        };
    }
    // The whole body with 200, whatever range was asked.
    static Handler ignoring_ranges(std::string body) {
        return [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            res.set_content(body, "application/octet-stream");
        };
    }
    static Handler answering(int status) {
        return [status](const httplib::Request&, httplib::Response& res) { res.status = status; };
    }
    static Handler redirecting(std::string location, int status = 302) {
        return [location = std::move(location), status](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(location, status);
        };
    }
    // A ranged answer as the library makes it, with its Content-Range
    // replaced by `content_range` ("-": none).
    static Handler with_content_range(std::string body, std::string content_range) {
        return [body = std::move(body), content_range = std::move(content_range)](const httplib::Request&,
                                                                                  httplib::Response& res) {
            res.set_content(body, "application/octet-stream");
            res.set_header(range_override, content_range);
        };
    }
    // Sends the body (from the range asked) up to byte `until` and then, with
    // stall, nothing more until released; without, drops the connection.
    Handler cutting(std::string body, size_t until, bool stall) {
        return [this, body = std::move(body), until, stall](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, body, until, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < until) return sink.write(body.data() + offset, until - offset);
                                         if (stall) {
                                             std::unique_lock<std::mutex> lock(mutex_);
                                             released_cv_.wait_for(lock, std::chrono::seconds(10),
                                                                   [this] { return released_; });
                                         }
                                         return false;
                                     });
        };
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        released_cv_.notify_all();
    }

    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<std::string> ranges(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : requests())
            if (r.path == path) out.push_back(r.range);
        return out;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::map<std::string, std::vector<Handler>> handlers_;
    std::map<std::string, size_t> served_;
    std::vector<Request> requests_;
};

// Bytes that differ from position to position, so a misplaced piece shows.
inline std::string test_body(size_t size, unsigned seed = 1) {
    std::string body(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : body) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return body;
}

}  // namespace wexhollow::test
