#include "engine/llm/head_deadline.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace wexhollow {

namespace {

using Clock = std::chrono::steady_clock;

// One connection handed to the workers.
struct Watch {
    int fd = -1;         // a duplicate of its descriptor, so the number is never another file's
    bool armed = false;  // waiting for a whole head
    Clock::time_point deadline;
};

// The local port of a connected socket; 0 for any other descriptor.
int connected_port(int fd) {
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) return 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return 0;
    if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    return 0;
}

// The socket inode of one of this process's descriptors, read from its link
// in /proc: nothing touches a descriptor other threads may be using. 0 for
// anything but a socket.
ino_t socket_inode(const char* fd_name) {
    char link[64];
    const std::string path = std::string("/proc/self/fd/") + fd_name;
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return 0;
    link[n] = '\0';
    unsigned long long inode = 0;
    return std::sscanf(link, "socket:[%llu]", &inode) == 1 ? static_cast<ino_t>(inode) : 0;
}

// This process's sockets, by inode.
std::map<ino_t, int> open_sockets() {
    std::map<ino_t, int> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        if (const ino_t inode = socket_inode(entry->d_name)) found.emplace(inode, static_cast<int>(fd));
    }
    ::closedir(dir);
    return found;
}

}  // namespace

struct HeadDeadline::Impl {
    int port;
    std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Watch> watches;
    std::map<ino_t, int> seen;  // the sockets open at the last connection
    bool stopping = false;
    std::thread watchdog;

    // The connection just accepted; null when it cannot be told apart.
    Watch* accepted();
    void taken_up(Watch* watch);
    void arm_again();
    void finished(Watch* watch);
    void watch_heads();
};

namespace {

// The connection this worker serves, and whose deadlines keep it.
thread_local HeadDeadline::Impl* t_deadlines = nullptr;
thread_local Watch* t_watch = nullptr;

// The library's pool at the largest it would grow to, with each task watched.
// It grows only when no worker is idle as a connection comes, and a burst
// comes faster than idle workers wake: those queued behind the few taken up
// would wait a deadline each.
class WatchedQueue final : public httplib::TaskQueue {
public:
    explicit WatchedQueue(HeadDeadline::Impl& d)
        : d_(d), pool_(CPPHTTPLIB_THREAD_POOL_MAX_COUNT, CPPHTTPLIB_THREAD_POOL_MAX_COUNT) {}

    // Called by the accepting thread right after each accept.
    bool enqueue(std::function<void()> fn) override {
        Watch* watch = d_.accepted();
        const bool queued = pool_.enqueue([this, watch, fn = std::move(fn)] {
            d_.taken_up(watch);
            fn();
            d_.finished(watch);
        });
        if (!queued) d_.finished(watch);
        return queued;
    }
    void shutdown() override { pool_.shutdown(); }
    void on_idle() override { pool_.on_idle(); }

private:
    HeadDeadline::Impl& d_;
    httplib::ThreadPool pool_;
};

}  // namespace

Watch* HeadDeadline::Impl::accepted() {
    // The library hands a worker no socket before the head, so the one just
    // accepted is found among the process's: the socket not seen before that
    // is connected on the port. Only the accepting thread makes those, one at
    // a time; another new socket is looked at once, and is seen from then on.
    std::map<ino_t, int> now = open_sockets();
    std::lock_guard<std::mutex> lock(mutex);
    int fresh = -1, count = 0;
    for (const auto& [inode, fd] : now)
        if (!seen.contains(inode) && connected_port(fd) == port) {
            fresh = fd;
            ++count;
        }
    seen = std::move(now);
    if (count != 1) return nullptr;
    const int copy = ::fcntl(fresh, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    Watch& watch = watches.emplace_back();
    watch.fd = copy;
    return &watch;
}

void HeadDeadline::Impl::taken_up(Watch* watch) {
    t_deadlines = this;
    t_watch = watch;
    arm_again();
}

void HeadDeadline::Impl::arm_again() {
    if (!t_watch) return;
    std::lock_guard<std::mutex> lock(mutex);
    t_watch->armed = true;
    t_watch->deadline = Clock::now() + limit;
    changed.notify_all();
}

void HeadDeadline::Impl::finished(Watch* watch) {
    t_deadlines = nullptr;
    t_watch = nullptr;
    if (!watch) return;
    std::lock_guard<std::mutex> lock(mutex);
    ::close(watch->fd);
    watches.remove_if([watch](const Watch& w) { return &w == watch; });
}

void HeadDeadline::Impl::watch_heads() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (Watch& w : watches) {
            if (!w.armed) continue;
            if (w.deadline <= now) {
                // The worker's read ends as if the client had closed.
                ::shutdown(w.fd, SHUT_RDWR);
                w.armed = false;
            } else if (w.deadline < next) {
                next = w.deadline;
            }
        }
        if (next == Clock::time_point::max())
            changed.wait(lock);
        else
            changed.wait_until(lock, next);
    }
}

HeadDeadline::HeadDeadline(httplib::Server& server, int port, std::chrono::milliseconds limit)
    : impl_(std::make_unique<Impl>()) {
    Impl* d = impl_.get();
    d->port = port;
    d->limit = limit;
    d->watchdog = std::thread([d] { d->watch_heads(); });
    server.new_task_queue = [d] { return new WatchedQueue(*d); };
    // The next head on a kept-alive connection has its limit from the reply before it.
    server.set_logger([](const httplib::Request&, const httplib::Response&) {
        if (t_deadlines) t_deadlines->arm_again();
    });
}

HeadDeadline::~HeadDeadline() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->watchdog.join();
}

void HeadDeadline::head_received() {
    if (!t_deadlines || !t_watch) return;
    std::lock_guard<std::mutex> lock(t_deadlines->mutex);
    t_watch->armed = false;
}

}  // namespace wexhollow
