// The head deadline of an HTTP server on 127.0.0.1: a connection whose head
// comes slower than the limit is closed, the first one on it and the next on a
// kept-alive connection alike; a whole head is answered however long the
// reply then takes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/llm/head_deadline.hpp"
#include "support/free_port.hpp"

namespace wexhollow {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DeadlineServer {
public:
    DeadlineServer() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        deadline_ = std::make_unique<HeadDeadline>(server_, port_, 300ms);
        server_.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            HeadDeadline::head_received();
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(600ms);  // past the limit: the head is in
            res.set_content("slow", "text/plain");
        });
        server_.Get("/quick", [](const httplib::Request&, httplib::Response& res) { res.set_content("quick", "text/plain"); });
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        server_.wait_until_ready();
    }
    ~DeadlineServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::unique_ptr<HeadDeadline> deadline_;
    std::thread thread_;
};

// Sends the text a byte each 100 ms; how long until the server closed the
// connection, or -1 when it took the whole text.
double dribble(int fd, const std::string& text) {
    const auto start = Clock::now();
    for (char c : text) {
        char peek;
        if (::recv(fd, &peek, 1, MSG_DONTWAIT | MSG_PEEK) == 0 || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1)
            return std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(100ms);
    }
    return -1;
}

// Reads one whole answer with a body of the given length; what was read.
std::string answer(int fd, size_t body) {
    std::string got;
    char buf[1024];
    for (;;) {
        const size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos && got.size() >= end + 4 + body) return got;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

const std::string kHead = "GET /quick HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(40, 'p') + "\r\n\r\n";

TEST(HeadDeadline, ASlowHeadIsClosed) {
    DeadlineServer server;
    const int fd = test::loopback_socket(server.port(), 10);
    ASSERT_GE(fd, 0);
    const double closed = dribble(fd, kHead);
    ::close(fd);
    EXPECT_GT(closed, 0.2);
    EXPECT_LT(closed, 2.0);
}

TEST(HeadDeadline, AWholeHeadIsAnsweredHoweverLongTheReplyTakes) {
    DeadlineServer server;
    const int fd = test::loopback_socket(server.port(), 10);
    ASSERT_GE(fd, 0);
    const std::string head = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    EXPECT_TRUE(answer(fd, 4).ends_with("\r\n\r\nslow"));
    // The next head on the kept-alive connection has its limit from that reply.
    const double closed = dribble(fd, kHead);
    ::close(fd);
    EXPECT_GT(closed, 0.2);
    EXPECT_LT(closed, 2.0);
}

TEST(HeadDeadline, ManyConnectionsEachHaveTheirOwn) {
    DeadlineServer server;
    std::vector<int> quick;
    for (int i = 0; i < 20; ++i) quick.push_back(test::loopback_socket(server.port(), 10));
    const int slow = test::loopback_socket(server.port(), 10);
    for (int fd : quick) ::send(fd, kHead.data(), kHead.size(), MSG_NOSIGNAL);
    for (int fd : quick) {
        EXPECT_TRUE(answer(fd, 5).ends_with("\r\n\r\nquick"));
        ::close(fd);
    }
    const double closed = dribble(slow, kHead);
    ::close(slow);
    EXPECT_GT(closed, 0.0);
    EXPECT_LT(closed, 2.0);
}

}  // namespace
}  // namespace wexhollow
