#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 that streams each answer as the test's
// script writes it: its head, then chunk by chunk with pauses between, ended
// by the last chunk or by a reset (RST) under it. It stops on its own: no answer carries
// more than a set number of bytes or lasts longer than a set time, so a
// client that never stops reading cannot keep it going. One connection at a
// time; every request body is kept.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/engine/llm/dropping_server.hpp"

namespace wexhollow::test {

// One Chat Completions stream event carrying content (plain text, nothing to escape).
inline std::string chat_event(const std::string& content) {
    return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"},\"finish_reason\":null}]}\n\n";
}
inline const std::string kChatEnd = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";

class PacedServer {
public:
    using Clock = std::chrono::steady_clock;

    // One answer, as the script writes it.
    class Answer {
    public:
        // The status line and headers, sent once: by the first chunk, by the
        // end of the answer, or here. An answer that only pauses sends no byte.
        bool head() {
            if (!head_sent_) {
                head_sent_ = true;
                gone_ = !write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n");
            }
            return !gone_;
        }
        // One chunk of the body; false once the client has gone or a bound was met.
        bool send(std::string_view bytes) {
            if (gone_ || sent_ + bytes.size() > server_.byte_bound_ || Clock::now() - start_ > server_.time_bound_)
                return false;
            if (!head()) return false;
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            gone_ = !write(size) || !write(bytes) || !write("\r\n");
            if (gone_) return false;
            sent_ += bytes.size();
            server_.sent_ += bytes.size();
            return true;
        }
        // A pause; false once the server stops or the time bound was met.
        bool pause(std::chrono::milliseconds span) {
            const auto until = Clock::now() + span;
            while (Clock::now() < until) {
                if (server_.stopping_ || Clock::now() - start_ > server_.time_bound_) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return true;
        }
        // Ends the answer with a reset instead of its last chunk.
        void reset() { reset_ = true; }

    private:
        friend class PacedServer;
        Answer(PacedServer& server, int fd) : server_(server), fd_(fd), start_(Clock::now()) {}
        bool write(std::string_view bytes) {
            while (!bytes.empty()) {
                const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                bytes.remove_prefix(static_cast<size_t>(n));
            }
            return true;
        }

        PacedServer& server_;
        int fd_;
        Clock::time_point start_;
        size_t sent_ = 0;
        bool gone_ = false;
        bool reset_ = false;
        bool head_sent_ = false;
    };

    // Given each request's head and body.
    using Script = std::function<void(const std::string& head, const std::string& body, Answer& answer)>;

    PacedServer(Script script, size_t byte_bound, std::chrono::seconds time_bound)
        : script_(std::move(script)), byte_bound_(byte_bound), time_bound_(time_bound) {
        listener_ = loopback_listener(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~PacedServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
        }
        thread_.join();
        ::close(listener_);
    }
    PacedServer(const PacedServer&) = delete;
    PacedServer& operator=(const PacedServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> bodies() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodies_;
    }
    // Body bytes sent, over every answer.
    size_t sent() const { return sent_; }

private:
    void serve() {
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connection_ = fd;
            }
            timeval limit{10, 0};  // an idle client does not hold the server
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::string buffer;
            for (bool open = true; open && !stopping_;) {
                const size_t end = read_until_head(fd, buffer);
                std::string body;
                if (end == std::string::npos) break;
                const std::string head = buffer.substr(0, end);
                buffer.erase(0, end);
                if (!take_body(fd, buffer, head, &body)) break;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    bodies_.push_back(body);
                }
                Answer answer(*this, fd);
                script_(head, body, answer);
                if (answer.reset_) {
                    linger hard{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                }
                open = !answer.reset_ && answer.head() && answer.write("0\r\n\r\n");
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connection_ = -1;
            }
            ::close(fd);
        }
    }

    Script script_;
    size_t byte_bound_;
    std::chrono::seconds time_bound_;
    int listener_ = -1;
    int port_ = 0;
    int connection_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> sent_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::thread thread_;
};

}  // namespace wexhollow::test
