/*
 * The server listens on its own thread, started in the constructor and joined in the destructor.
 * The handler runs on server threads and shares received_ and released_ with the test thread under
 * mutex_. Each body is streamed to one file in a private temporary folder and hashed from there,
 * so only its size and hash are kept. received() hands back a copy taken under the lock.
 */
#pragma once
// A report endpoint on 127.0.0.1 for the upload and bug-report tests: it
// takes POSTs, records the method, path, headers, size and SHA-256 of each
// body, and answers from a table, the n-th request with the n-th row (the
// last repeats). A row may hold its answer back until release().
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/fetch_files.hpp"
#include "support/process.hpp"
#include "support/test_certificates.hpp"

namespace wexhollow::test {

class ReportEndpoint {
public:
    // The defaults give a 200 answer with no body.
    struct Answer {
        Answer(int status = 200, std::string body = "", std::string content_type = "application/json",
               std::string location = "", bool hold = false)
            : status(status), body(std::move(body)), content_type(std::move(content_type)),
              location(std::move(location)), hold(hold) {}
        int status;
        std::string body;
        std::string content_type;
        std::string location;  // for a redirect
        bool hold;             // answer nothing until released
    };
    struct Received {
        std::string method, path;
        httplib::Headers headers;
        uint64_t bytes = 0;
        std::string sha256;
    };

    // With certificates the server speaks TLS and url() gives an https address; otherwise it is
    // plain HTTP.
    explicit ReportEndpoint(std::vector<Answer> answers, const TestCertificates* tls = nullptr)
        : answers_(std::move(answers)) {
        if (tls)
            server_ = std::make_unique<httplib::SSLServer>(tls->cert().c_str(), tls->key().c_str());
        else
            server_ = std::make_unique<httplib::Server>();
        scheme_ = tls ? "https" : "http";
        // The content-reader form of the handler streams the body in pieces, counting bytes as
        // they are written.
        server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
            Received r{req.method, req.path, req.headers, 0, {}};
            // Each request overwrites this same file, and its hash is taken before the answer row
            // is chosen.
            const std::filesystem::path body = folder_ / "body";
            {
                std::FILE* f = std::fopen(body.c_str(), "wb");
                reader([&](const char* data, size_t n) {
                    r.bytes += n;
                    std::fwrite(data, 1, n, f);
                    return true;
                });
                std::fclose(f);
            }
            r.sha256 = gui::sha256_of_file(body, {}, {});
            Answer a;
            {
                std::unique_lock lock(mutex_);
                // The row is the count of earlier requests capped at the last row: with rows A and
                // B, the third request gets B again. The table needs at least one row.
                a = answers_[std::min(received_.size(), answers_.size() - 1)];
                received_.push_back(std::move(r));
                // The request is recorded before a held answer waits, so a test can see it arrive
                // while its client waits. The wait gives up the lock and ends at release() or
                // after 20 seconds.
                if (a.hold) released_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            }
            res.status = a.status;
            if (!a.location.empty()) res.set_header("Location", a.location);
            if (!a.body.empty()) res.set_content(a.body, a.content_type);
        });
        // Binding first fixes the port for url() before the constructor returns. wait_until_ready
        // stops a test from connecting before the server listens.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        server_->wait_until_ready();
    }
    // release comes first so a held handler returns, and stop and join do not sit through its
    // 20-second wait.
    ~ReportEndpoint() {
        release();
        server_->stop();
        thread_.join();
    }
    ReportEndpoint(const ReportEndpoint&) = delete;
    ReportEndpoint& operator=(const ReportEndpoint&) = delete;

    std::string url(const std::string& path = "/kcd2/report") const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        released_cv_.notify_all();
    }

private:
    TempDir folder_;
    std::vector<Answer> answers_;
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::vector<Received> received_;
};

}  // namespace wexhollow::test
