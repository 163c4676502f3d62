#pragma once
// Keeps an HTTP server's workers from being held by its clients. A request's
// head must come whole within a limit of a worker taking the connection up,
// or of the whole last reply on it having been written; its body within the
// limit of its head. The library bounds each read, not the whole: a client
// sending a byte a second would hold a worker for as long as it liked, and
// enough of them every worker there is. No limit runs while a request is
// handled or its reply written. And while every worker is taken and a
// connection waits for one, the longest-idle kept-alive connection is closed,
// so clients that poll cannot keep the pool either.
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

namespace wexhollow {

class HeadDeadline {
public:
    // Feeds the server's workers from now on; port is the one it listens on.
    HeadDeadline(httplib::Server& server, int port, std::chrono::milliseconds limit);
    ~HeadDeadline();
    HeadDeadline(const HeadDeadline&) = delete;
    HeadDeadline& operator=(const HeadDeadline&) = delete;

    // Called from the server's pre-routing handler: the head of the request
    // on this worker's connection is whole, and its body's limit starts.
    static void head_received();
    // Called at the start of every route handler and in the error handler:
    // the request is in hand, and no limit runs until its reply is written.
    static void request_received();
    // Whether the body of this worker's request was cut at its limit; the
    // library answers the failed read with 400 before any handler runs.
    static bool body_cut();
    // Gives the reply a chunked body; the next head's limit starts when that
    // body has been written or given up, not when the reply's head was.
    static void set_streamed_body(httplib::Response& res, const std::string& content_type,
                                  httplib::ContentProviderWithoutLength provider);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow
