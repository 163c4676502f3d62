/*
 * Keeps one launcher running. The first launcher takes an exclusive flock on a lock file and
 * serves a Unix stream socket on its own thread. A later launcher that finds the lock held
 * connects, sends "present\n" and waits up to 3000 ms for a one-byte answer. The acceptor thread
 * runs the present callback, then answers each complete request. release stops the thread through
 * a wake pipe, removes the socket file and then drops the lock; the destructor calls it.
 */
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/unique_fd.hpp"

namespace wexhollow::platform {
namespace {

constexpr const char present_request[] = "present\n";
constexpr int answer_wait_ms = 3000;

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must keep room for the terminating zero left by memset. A path of its full size or
    // longer is refused, so no socket is used.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.data(), text.size());
    return true;
}

// Asks the first launcher to present itself and waits until it has.
void ask_to_present(const std::filesystem::path& path) {
    sockaddr_un address;
    if (!socket_address(path, address)) return;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    if (::send(fd.get(), present_request, sizeof present_request - 1, MSG_NOSIGNAL) < 0) return;
    pollfd p{fd.get(), POLLIN, 0};
    char byte;
    // The answer's content is not checked: a reply, end of file or the timeout all end the wait.
    if (::poll(&p, 1, answer_wait_ms) > 0 && ::read(fd.get(), &byte, 1) < 0) return;
}

}  // namespace

struct InstanceLock::Impl {
    UniqueFd lock;
    UniqueFd listener;
    UniqueFd wake_read, wake_write;
    std::filesystem::path socket_path;
    std::function<void()> present;
    std::thread acceptor;
    std::mutex release_mutex;
    // second is set when another process held the lock. released is guarded by release_mutex, so
    // concurrent release calls do the work once.
    bool second = false;
    bool released = false;

    void serve() {
        for (;;) {
            pollfd p[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Any event on the wake pipe, including a hang-up, ends the thread.
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) continue;
            char request[16] = {};
            pollfd q{peer.get(), POLLIN, 0};
            size_t got = 0;
            // Reads exactly the 8 bytes of the request, waiting up to 3000 ms each time. A peer
            // that sends less or stalls is dropped without an answer, and accepting goes on.
            while (got < sizeof present_request - 1 && ::poll(&q, 1, answer_wait_ms) > 0) {
                ssize_t n = ::read(peer.get(), request + got, sizeof present_request - 1 - got);
                if (n <= 0) break;
                got += size_t(n);
            }
            if (std::string(request, got) == present_request) {
                // present runs before the answer is sent, so the asking launcher waits for it, up
                // to its 3000 ms.
                if (present) present();
                ::send(peer.get(), "1", 1, MSG_NOSIGNAL);
            }
        }
    }

    void listen() {
        sockaddr_un address;
        if (!socket_address(socket_path, address)) return;
        ::unlink(socket_path.c_str());  // left by a launcher that ended without releasing
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd.get(), 4) != 0)
            return;
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        wake_read.reset(pipe_fds[0]);
        wake_write.reset(pipe_fds[1]);
        listener = std::move(fd);
        // The thread starts only after every descriptor is set. Until then release finds nothing
        // to join.
        acceptor = std::thread([this] { serve(); });
    }
};

InstanceLock::InstanceLock(const std::filesystem::path& folder, const std::string& name,
                           std::function<void()> present)
    : impl_(std::make_unique<Impl>()) {
    Impl& i = *impl_;
    i.present = std::move(present);
    i.socket_path = folder / (name + ".socket");
    const std::filesystem::path lock_path = folder / (name + ".lock");
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // An unopenable lock file leaves second false and nothing held.
    if (!fd) return;  // no lock to be had: run as the first
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another holder. Any other flock failure also returns, with second
        // false and no lock.
        if (errno == EWOULDBLOCK) {
            i.second = true;
            ask_to_present(i.socket_path);
        }
        return;
    }
    i.lock = std::move(fd);
    i.listen();
}

InstanceLock::~InstanceLock() { release(); }

bool InstanceLock::second() const { return impl_->second; }

void InstanceLock::release() {
    Impl& i = *impl_;
    std::lock_guard guard(i.release_mutex);
    if (i.released) return;
    i.released = true;
    if (i.acceptor.joinable()) {
        // The byte on the wake pipe ends serve's poll. The join finishes before listener is reset,
        // since the thread polls and accepts on it.
        while (::write(i.wake_write.get(), "x", 1) < 0 && errno == EINTR) {
        }
        i.acceptor.join();
    }
    // The socket file is removed only by the launcher that listened on it, and before the lock is
    // dropped.
    if (i.listener) ::unlink(i.socket_path.c_str());
    i.listener.reset();
    i.lock.reset();
}

void hold_process_lock(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path path = folder / (name + ".lock");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Whether the lock was obtained is neither checked nor reported.
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);  // kept open until the process ends
}

}  // namespace wexhollow::platform
