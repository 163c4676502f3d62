#pragma once
// A scripted HTTP(S) server on 127.0.0.1 for the model clients' tests: the
// n-th request of a path gets the n-th handler (the last one repeats), and
// every request's path, headers and body are kept.
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/test_certificates.hpp"

namespace wexhollow::test {

// A copy of one received request, as seen() returns it.
struct SeenRequest {
    std::string path;
    httplib::Headers headers;
    std::string body;
};

class ScriptedServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // With certificates the server is an httplib::SSLServer and url() says https; without them it
    // is a plain server.
    explicit ScriptedServer(const TestCertificates* tls = nullptr) {
        if (tls)
            server_ = std::make_unique<httplib::SSLServer>(tls->cert().c_str(), tls->key().c_str());
        else
            server_ = std::make_unique<httplib::Server>();
        scheme_ = tls ? "https" : "http";
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back({req.path, req.headers, req.body});
                auto it = handlers_.find(req.path);
                // The index is min(count++, size-1): with two handlers, requests one, two and
                // three get handlers 0, 1 and 1.
                if (it != handlers_.end()) handler = it->second[std::min(served_[req.path]++, it->second.size() - 1)];
            }
            if (handler)
                handler(req, res);
            else
                res.status = 404;
        };
        server_->Get(".*", route);
        server_->Post(".*", route);
        // The port is bound before the thread starts, so port_ and url() are valid as soon as the
        // constructor returns.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Waiting here means a client's first request cannot race the listener's start.
        server_->wait_until_ready();
    }
    // listen_after_bind blocks until stop(), so stop must come before the join or the destructor
    // would hang.
    ~ScriptedServer() {
        server_->stop();
        thread_.join();
    }
    // The route lambda captures this, so a copy would route into the wrong object.
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url(const std::string& path = "") const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

    // Replacing a path's handlers also resets its count, so the next request gets the first new
    // handler.
    void on(const std::string& path, std::vector<Handler> handlers) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[path] = std::move(handlers);
        served_[path] = 0;
    }
    // Returns a copy taken under the lock, so callers can read it while the server thread keeps
    // appending.
    std::vector<SeenRequest> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& r : seen()) out.push_back(r.body);
        return out;
    }

    // A whole body at once.
    static Handler answer(int status, std::string body, std::string type = "application/json") {
        return [status, body = std::move(body), type = std::move(type)](const httplib::Request&,
                                                                       httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        };
    }
    // A chunked 200 (or other status) body, one chunk per piece, after an
    // optional pause before the first.
    static Handler chunks(std::vector<std::string> pieces, std::string type = "text/event-stream", int status = 200,
                          std::chrono::milliseconds pause = {}) {
        return [pieces = std::move(pieces), type = std::move(type), status, pause](const httplib::Request&,
                                                                                  httplib::Response& res) {
            res.status = status;
            // httplib calls this provider; it writes every piece in one call, each as its own
            // chunk. It gives up with false when a write fails, as when the client has hung up.
            res.set_chunked_content_provider(type, [pieces, pause](size_t, httplib::DataSink& sink) {
                // The pause comes once, before the first chunk only.
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
                for (const auto& p : pieces)
                    if (!sink.write(p.data(), p.size())) return false;
                sink.done();
                return true;
            });
        };
    }
    // The same body in chunks of one byte.
    static Handler bytewise(const std::string& body, std::string type, int status = 200) {
        std::vector<std::string> pieces;
        // One-byte chunks make the client reassemble every event and line across chunk borders.
        for (char c : body) pieces.emplace_back(1, c);
        return chunks(std::move(pieces), std::move(type), status);
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Handler>> handlers_;
    // Requests served so far per path, which is the index into handlers_.
    std::map<std::string, size_t> served_;
    std::vector<SeenRequest> seen_;
};

}  // namespace wexhollow::test
