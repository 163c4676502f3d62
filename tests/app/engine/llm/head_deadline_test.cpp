// The deadlines of an HTTP server on 127.0.0.1: a connection whose head
// comes slower than the limit is closed, the first one on it and the next on a
// kept-alive connection alike; a body slower than the limit is answered 408; a
// whole request is answered however long its handler or its streamed reply
// then takes, and the next head has its limit from the end of that reply. A
// connection waiting for a worker while every one is taken gets the one of the
// longest-idle kept-alive connection.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/llm/head_deadline.hpp"
#include "support/free_port.hpp"
#include "support/raw_reply.hpp"

namespace wexhollow {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DeadlineServer {
public:
    explicit DeadlineServer(std::chrono::milliseconds limit = 300ms) {
        port_ = server_.bind_to_any_port("127.0.0.1");
        deadline_ = std::make_unique<HeadDeadline>(server_, port_, limit);
        server_.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            HeadDeadline::head_received();
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            HeadDeadline::request_received();
            if (res.status == 400 && HeadDeadline::body_cut()) {
                res.status = 408;
                res.set_content("late", "text/plain");
            }
        });
        auto slow = [](const httplib::Request&, httplib::Response& res) {
            HeadDeadline::request_received();
            std::this_thread::sleep_for(600ms);  // past the limit: the request is in
            res.set_content("slow", "text/plain");
        };
        server_.Get("/slow", slow);
        server_.Post("/slow", slow);
        server_.Get("/quick", [](const httplib::Request&, httplib::Response& res) {
            HeadDeadline::request_received();
            res.set_content("quick", "text/plain");
        });
        // Ten pieces 100 ms apart: a body written for longer than the limit.
        server_.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
            HeadDeadline::request_received();
            HeadDeadline::set_streamed_body(res, "text/plain", [](size_t offset, httplib::DataSink& sink) {
                std::this_thread::sleep_for(100ms);
                const char piece = static_cast<char>('0' + offset);
                if (!sink.write(&piece, 1)) return false;
                if (offset == 9) sink.done();
                return true;
            });
        });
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
// connection or answered, or -1 when it took the whole text.
double dribble(int fd, const std::string& text) {
    const auto start = Clock::now();
    for (char c : text) {
        char peek;
        if (::recv(fd, &peek, 1, MSG_DONTWAIT | MSG_PEEK) >= 0 || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1)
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

// One client's turns on one connection.
struct ConnectionStep {
    enum Kind { send, dribble, idle, reply, closed } kind;
    std::string text;  // sent or dribbled; a reply's status and body ("200 quick"); the idle milliseconds
};

TEST(HeadDeadline, NoLimitRunsWhileARequestIsHandledOrItsReplyWritten) {
    const std::string post_head = "POST /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<ConnectionStep> steps;
    };
    const Case cases[] = {
        {"a streamed reply written for longer than the limit comes whole",
         {{ConnectionStep::send, "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, {ConnectionStep::reply, "200 0123456789"}}},
        {"the next head has its limit from the end of a streamed reply",
         {{ConnectionStep::send, "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
          {ConnectionStep::reply, "200 0123456789"},
          {ConnectionStep::idle, "200"},
          {ConnectionStep::send, kHead},
          {ConnectionStep::reply, "200 quick"}}},
        {"a slow head after a streamed reply is closed",
         {{ConnectionStep::send, "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
          {ConnectionStep::reply, "200 0123456789"},
          {ConnectionStep::dribble, kHead},
          {ConnectionStep::closed, ""}}},
        {"a body slower than the limit is answered 408, then the connection closed",
         {{ConnectionStep::send, post_head}, {ConnectionStep::dribble, std::string(40, 'b')}, {ConnectionStep::reply, "408 late"}, {ConnectionStep::closed, ""}}},
        {"a body within the limit is answered however long its handler takes",
         {{ConnectionStep::send, post_head + std::string(40, 'b')},
          {ConnectionStep::reply, "200 slow"},
          {ConnectionStep::send, kHead},
          {ConnectionStep::reply, "200 quick"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeadlineServer server;
        const int fd = test::loopback_socket(server.port(), 10);
        ASSERT_GE(fd, 0);
        std::string buffer;
        for (const ConnectionStep& step : c.steps) {
            switch (step.kind) {
                case ConnectionStep::send:
                    ASSERT_EQ(::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL),
                              static_cast<ssize_t>(step.text.size()));
                    break;
                case ConnectionStep::dribble: {
                    // Cut by the server at its limit, long before the whole text.
                    const double cut = dribble(fd, step.text);
                    EXPECT_GT(cut, 0.2);
                    EXPECT_LT(cut, 2.0);
                    break;
                }
                case ConnectionStep::idle:
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.text)));
                    break;
                case ConnectionStep::reply: {
                    const test::RawReply r = test::read_reply(fd, buffer);
                    EXPECT_TRUE(r.whole);
                    EXPECT_EQ(std::to_string(r.status) + " " + r.body, step.text);
                    break;
                }
                case ConnectionStep::closed: {
                    char byte;
                    EXPECT_TRUE(buffer.empty());
                    const ssize_t n = ::read(fd, &byte, 1);
                    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n;
                    break;
                }
            }
        }
        ::close(fd);
    }
}

// Clients that keep their connections alive hold a worker each; one more
// gets the worker of the connection idle the longest, long before its limit.
TEST(HeadDeadline, AConnectionWaitingForAWorkerGetsTheLongestIdleOnes) {
    DeadlineServer server(8s);
    std::vector<int> idle;
    for (size_t i = 0; i < CPPHTTPLIB_THREAD_POOL_MAX_COUNT; ++i) {
        const int fd = test::loopback_socket(server.port(), 10);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
        std::string buffer;
        ASSERT_EQ(::send(fd, kHead.data(), kHead.size(), MSG_NOSIGNAL), static_cast<ssize_t>(kHead.size()));
        ASSERT_EQ(test::read_reply(fd, buffer).body, "quick");
    }
    std::this_thread::sleep_for(1s);  // idle long enough to give way
    const auto start = Clock::now();
    const int fd = test::loopback_socket(server.port(), 10);
    ASSERT_GE(fd, 0);
    std::string buffer;
    ASSERT_EQ(::send(fd, kHead.data(), kHead.size(), MSG_NOSIGNAL), static_cast<ssize_t>(kHead.size()));
    const test::RawReply r = test::read_reply(fd, buffer);
    const double answered = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(r.body, "quick");
    EXPECT_LT(answered, 3.0);
    char c;
    EXPECT_EQ(::read(idle.front(), &c, 1), 0);  // closed to give way
    EXPECT_EQ(::recv(idle.back(), &c, 1, MSG_DONTWAIT), -1);  // still open, nothing said
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
    for (int open : idle) ::close(open);
}

}  // namespace
}  // namespace wexhollow
