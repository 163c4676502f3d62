#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 that drops connections on purpose: each
// request is answered or, as the script says, the connection is closed under
// it once its headers are read, with FIN or with RST (SO_LINGER 0). Requests
// are counted across connections, and every request's head is kept.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wexhollow::test {

// Reads one whole request (head and a Content-Length body); false at end of input.
inline bool read_request(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t length = 0;
            const size_t at = got.find("Content-Length: ");
            if (at != std::string::npos) length = std::stoul(got.substr(at + 16));
            if (got.size() >= end + 4 + length) return true;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
    }
}

// A socket listening on 127.0.0.1 at a port of the system's choosing.
inline int loopback_listener(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// The length of the head at the start of buffer, reading as needed; npos at end of input.
inline size_t read_until_head(int fd, std::string& buffer) {
    char buf[4096];
    for (;;) {
        const size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) return end + 4;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return std::string::npos;
        buffer.append(buf, static_cast<size_t>(n));
    }
}

// Takes the Content-Length body of head off the front of buffer, reading as
// needed, into body when given; false at end of input.
inline bool take_body(int fd, std::string& buffer, const std::string& head, std::string* body = nullptr) {
    size_t length = 0;
    const size_t at = head.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
    char buf[4096];
    while (buffer.size() < length) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        buffer.append(buf, static_cast<size_t>(n));
    }
    if (body) *body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

inline bool send_answer(int fd, const std::string& content_type, const std::string& body) {
    const std::string all = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return ::write(fd, all.data(), all.size()) == static_cast<ssize_t>(all.size());
}

enum class Drop { none, fin, rst };

class DroppingServer {
public:
    // What to do with the n-th request (from 0, across connections), given its head.
    using Script = std::function<Drop(int n, const std::string& head)>;
    using Answer = std::function<std::string(const std::string& head)>;

    DroppingServer(Script script, std::string content_type, Answer answer)
        : script_(std::move(script)), content_type_(std::move(content_type)), answer_(std::move(answer)) {
        listener_ = loopback_listener(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~DroppingServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    DroppingServer(const DroppingServer&) = delete;
    DroppingServer& operator=(const DroppingServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }
    std::vector<std::string> heads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heads_;
    }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            ++connections_;
            timeval limit{10, 0};  // a client that never sends does not hold the server
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::string buffer;  // what was read past the last request
            for (;;) {
                // Only the head of a request that is dropped is read: its body may still be on the way.
                const size_t end = read_until_head(fd, buffer);
                if (end == std::string::npos) break;
                const std::string head = buffer.substr(0, end);
                buffer.erase(0, end);
                int n;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    n = static_cast<int>(heads_.size());
                    heads_.push_back(head);
                }
                const Drop drop = script_(n, head);
                if (drop == Drop::rst) {
                    linger hard{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                }
                if (drop != Drop::none) break;
                if (!take_body(fd, buffer, head) || !send_answer(fd, content_type_, answer_(head))) break;
            }
            ::close(fd);
        }
    }
    Script script_;
    std::string content_type_;
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

}  // namespace wexhollow::test
