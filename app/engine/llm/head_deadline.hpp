#pragma once
// Closes a connection of an HTTP server whose request head has not come whole
// within a limit of a worker taking the connection up, or of the last reply
// on it. The library bounds each read, not the head: a client sending a byte
// a second would hold a worker for as long as it liked, and enough of them
// every worker there is.
#include <httplib.h>

#include <chrono>
#include <memory>

namespace wexhollow {

class HeadDeadline {
public:
    // Feeds the server's workers from now on; port is the one it listens on.
    HeadDeadline(httplib::Server& server, int port, std::chrono::milliseconds limit);
    ~HeadDeadline();
    HeadDeadline(const HeadDeadline&) = delete;
    HeadDeadline& operator=(const HeadDeadline&) = delete;

    // Called from the server's pre-routing handler: the head of the request
    // on this worker's connection is whole.
    static void head_received();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow
