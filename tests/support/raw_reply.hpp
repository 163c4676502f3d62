#pragma once
// One HTTP reply read off a raw socket, its body whole or chunked, so that a
// test sees what the server wrote on that very connection (a client library
// would open another where the server had closed it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace wexhollow::test {

struct RawReply {
    int status = 0;
    std::string body;    // the chunks joined, for a chunked reply
    bool whole = false;  // false when the connection ended or a read gave up first
};

// buffer holds what was read past the reply, for the next one on the socket.
inline RawReply read_reply(int fd, std::string& buffer) {
    RawReply reply;
    auto more = [&] {
        char buf[4096];
        const ssize_t n = buffer.size() < (4u << 20) ? ::read(fd, buf, sizeof buf) : 0;
        if (n <= 0) return false;
        buffer.append(buf, static_cast<size_t>(n));
        return true;
    };
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!more()) return reply;
    const std::string head = buffer.substr(0, end + 2);
    buffer.erase(0, end + 4);
    std::sscanf(head.c_str(), "HTTP/1.1 %d", &reply.status);
    if (head.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos) {
        for (;;) {
            size_t line;
            while ((line = buffer.find("\r\n")) == std::string::npos)
                if (!more()) return reply;
            const size_t size = std::strtoul(buffer.c_str(), nullptr, 16);
            buffer.erase(0, line + 2);
            while (buffer.size() < size + 2)
                if (!more()) return reply;
            reply.body.append(buffer, 0, size);
            buffer.erase(0, size + 2);
            if (size == 0) break;
        }
    } else {
        const size_t at = head.find("\r\nContent-Length: ");
        const size_t size = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 18, nullptr, 10);
        while (buffer.size() < size)
            if (!more()) return reply;
        reply.body = buffer.substr(0, size);
        buffer.erase(0, size);
    }
    reply.whole = true;
    return reply;
}

}  // namespace wexhollow::test
