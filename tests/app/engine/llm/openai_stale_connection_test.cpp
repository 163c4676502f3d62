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

#include "app/engine/llm/dropping_server.hpp"
#include "engine/llm/openai_llm.hpp"

namespace wexhollow {
namespace {

using test::read_request;

const std::string kAnswer =
    "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"Aye.\"},\"finish_reason\":\"stop\"}]}";

void answer(int fd) { EXPECT_TRUE(test::send_answer(fd, "application/json", kAnswer)); }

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
