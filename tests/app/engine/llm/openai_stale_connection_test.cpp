// A server that closes a kept-alive connection just as the next request goes
// out: the client asks once more on a new connection instead of failing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <sys/time.h>

#include "engine/llm/openai_llm.hpp"

namespace wexhollow {
namespace {

// Reads one whole request (headers and a Content-Length body); false at EOF.
bool read_request(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t length = 0;
            size_t at = got.find("Content-Length: ");
            if (at != std::string::npos) length = std::stoul(got.substr(at + 16));
            if (got.size() >= end + 4 + length) return true;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
    }
}

void answer(int fd) {
    const std::string body =
        "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"Aye.\"},\"finish_reason\":\"stop\"}]}";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    std::string all = head + body;
    ASSERT_EQ(::write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
}

TEST(OpenAiLlm, AConnectionClosedUnderTheNextRequestIsOpenedAgain) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    timeval limit{5, 0};  // a client that never comes back does not hang the test
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);

    std::atomic<int> requests{0}, connections{0};
    std::thread server([&] {
        // First connection: one answer, then the next request is read and the
        // connection closed without a word.
        int a = ::accept(listener, nullptr, nullptr);
        ++connections;
        if (read_request(a)) {
            ++requests;
            answer(a);
        }
        if (read_request(a)) ++requests;
        ::close(a);
        // Second connection: the request asked again is answered.
        int b = ::accept(listener, nullptr, nullptr);
        if (b < 0) return;
        ++connections;
        if (read_request(b)) {
            ++requests;
            answer(b);
        }
        ::close(b);
    });

    OpenAiLlm llm({"http://127.0.0.1:" + std::to_string(port) + "/v1", "", "m", ""});
    for (int turn = 0; turn < 2; ++turn) {
        std::string text;
        EXPECT_NO_THROW(llm.chat({{"user", "Well?"}}, Options{}, [&text](std::string_view p) { text.append(p); }))
            << turn;
        EXPECT_EQ(text, "Aye.") << turn;
    }
    server.join();
    ::close(listener);
    EXPECT_EQ(connections.load(), 2);
    EXPECT_EQ(requests.load(), 3);
}

}  // namespace
}  // namespace wexhollow
