#include "engine/llm/head_deadline.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// How long a connection has been waiting for its next head before it may be
// closed to give way: a client that goes on at once has sent it by then. A
// reply without a body of its own is written right after the logger sees it,
// well within this.
constexpr std::chrono::milliseconds kIdle{500};
// How soon a connection with bytes on their way is looked at again.
constexpr std::chrono::milliseconds kLookAgain{50};

enum class Waiting { nothing, head, body };

// One connection handed to the workers.
struct Watch {
    int fd = -1;  // a duplicate of its descriptor, so the number is never another file's
    Waiting waiting = Waiting::nothing;
    Clock::time_point deadline;
    bool kept_alive = false;  // has had a reply and waits for its next head
    Clock::time_point idle_since;
    bool body_cut = false;  // its request's body came too late
    bool shut = false;      // the watchdog shut it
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
    size_t workers = CPPHTTPLIB_THREAD_POOL_MAX_COUNT;
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Watch> watches;
    std::map<ino_t, int> seen;  // the sockets open at the last connection
    size_t queued = 0;          // connections waiting for a worker
    size_t busy = 0;            // workers serving a connection
    size_t shut = 0;            // of those, ones whose connection the watchdog shut
    bool stopping = false;
    std::thread watchdog;

    // The connection just accepted, now queued; null when it cannot be told apart.
    Watch* accepted();
    void dropped(Watch* watch);
    void taken_up(Watch* watch);
    void finished(Watch* watch);
    // This worker's reply has been written, or is about to be.
    void reply_written();
    void shut_down(Watch& w, int how);
    Clock::time_point give_way(Clock::time_point now);
    void watch_connections();
};

namespace {

// The connection this worker serves, and whose deadlines keep it.
thread_local HeadDeadline::Impl* t_deadlines = nullptr;
thread_local Watch* t_watch = nullptr;
// The reply being written has a body of its own, which re-arms when written.
thread_local bool t_streamed = false;

// The library's pool at the largest it would grow to, with each task watched.
// It grows only when no worker is idle as a connection comes, and a burst
// comes faster than idle workers wake: those queued behind the few taken up
// would wait a deadline each.
class WatchedQueue final : public httplib::TaskQueue {
public:
    explicit WatchedQueue(HeadDeadline::Impl& d) : d_(d), pool_(d.workers, d.workers) {}

    // Called by the accepting thread right after each accept.
    bool enqueue(std::function<void()> fn) override {
        Watch* watch = d_.accepted();
        const bool queued = pool_.enqueue([this, watch, fn = std::move(fn)] {
            d_.taken_up(watch);
            fn();
            d_.finished(watch);
        });
        if (!queued) d_.dropped(watch);
        return queued;
    }
    void shutdown() override { pool_.shutdown(); }
    void on_idle() override { pool_.on_idle(); }

private:
    HeadDeadline::Impl& d_;
    httplib::ThreadPool pool_;
};

// Neither a request nor a reply is on its way through the socket: its worker
// waits for the next head and has nothing left to write.
bool quiet(int fd) {
    int in = 0, out = 0;
    return ::ioctl(fd, SIOCINQ, &in) == 0 && ::ioctl(fd, SIOCOUTQ, &out) == 0 && in == 0 && out == 0;
}

}  // namespace

Watch* HeadDeadline::Impl::accepted() {
    // The library hands a worker no socket before the head, so the one just
    // accepted is found among the process's: the socket not seen before that
    // is connected on the port. Only the accepting thread makes those, one at
    // a time; another new socket is looked at once, and is seen from then on.
    std::map<ino_t, int> now = open_sockets();
    std::lock_guard<std::mutex> lock(mutex);
    ++queued;
    changed.notify_all();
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

void HeadDeadline::Impl::dropped(Watch* watch) {
    std::lock_guard<std::mutex> lock(mutex);
    --queued;
    if (!watch) return;
    ::close(watch->fd);
    watches.remove_if([watch](const Watch& w) { return &w == watch; });
}

void HeadDeadline::Impl::taken_up(Watch* watch) {
    t_deadlines = this;
    t_watch = watch;
    t_streamed = false;
    std::lock_guard<std::mutex> lock(mutex);
    --queued;
    ++busy;
    if (watch) {
        watch->waiting = Waiting::head;
        watch->deadline = Clock::now() + limit;
    }
    changed.notify_all();
}

void HeadDeadline::Impl::finished(Watch* watch) {
    t_deadlines = nullptr;
    t_watch = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    --busy;
    changed.notify_all();
    if (!watch) return;
    if (watch->shut) --shut;
    ::close(watch->fd);
    watches.remove_if([watch](const Watch& w) { return &w == watch; });
}

void HeadDeadline::Impl::reply_written() {
    if (!t_watch) return;
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = Clock::now();
    t_watch->waiting = Waiting::head;
    t_watch->deadline = now + limit;
    t_watch->kept_alive = true;
    t_watch->idle_since = now;
    changed.notify_all();
}

void HeadDeadline::Impl::shut_down(Watch& w, int how) {
    ::shutdown(w.fd, how);
    w.waiting = Waiting::nothing;
    w.kept_alive = false;
    if (!w.shut) ++shut;
    w.shut = true;
}

Clock::time_point HeadDeadline::Impl::give_way(Clock::time_point now) {
    // A shut connection frees its worker within the library's keep-alive poll.
    while (queued + busy > workers + shut) {
        Watch* longest = nullptr;
        auto again = Clock::time_point::max();
        for (Watch& w : watches) {
            if (!w.kept_alive || w.shut) continue;
            if (w.idle_since + kIdle > now) {
                again = std::min(again, w.idle_since + kIdle);
            } else if (!quiet(w.fd)) {
                again = std::min(again, now + kLookAgain);
            } else if (!longest || w.idle_since < longest->idle_since) {
                longest = &w;
            }
        }
        if (!longest) return again;
        shut_down(*longest, SHUT_RDWR);
    }
    return Clock::time_point::max();
}

void HeadDeadline::Impl::watch_connections() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (Watch& w : watches) {
            if (w.waiting == Waiting::nothing) continue;
            if (w.deadline <= now) {
                // A late head: the worker's read ends as if the client had
                // closed. A late body: the read ends, and the reply still goes.
                const bool body = w.waiting == Waiting::body;
                shut_down(w, body ? SHUT_RD : SHUT_RDWR);
                w.body_cut = body;
            } else {
                next = std::min(next, w.deadline);
            }
        }
        next = std::min(next, give_way(now));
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
    d->watchdog = std::thread([d] { d->watch_connections(); });
    server.new_task_queue = [d] { return new WatchedQueue(*d); };
    // The library writes a reply without a body of its own, head and body in
    // one go, right after its logger; a streamed body re-arms when written.
    server.set_logger([](const httplib::Request&, const httplib::Response&) {
        if (t_deadlines && !t_streamed) t_deadlines->reply_written();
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
    t_streamed = false;
    if (!t_deadlines || !t_watch) return;
    std::lock_guard<std::mutex> lock(t_deadlines->mutex);
    t_watch->waiting = Waiting::body;
    t_watch->deadline = Clock::now() + t_deadlines->limit;
    t_watch->kept_alive = false;
    t_watch->body_cut = false;
    t_deadlines->changed.notify_all();
}

void HeadDeadline::request_received() {
    if (!t_deadlines || !t_watch) return;
    std::lock_guard<std::mutex> lock(t_deadlines->mutex);
    t_watch->waiting = Waiting::nothing;
    t_watch->kept_alive = false;
}

bool HeadDeadline::body_cut() {
    if (!t_deadlines || !t_watch) return false;
    std::lock_guard<std::mutex> lock(t_deadlines->mutex);
    return t_watch->body_cut;
}

void HeadDeadline::set_streamed_body(httplib::Response& res, const std::string& content_type,
                                     httplib::ContentProviderWithoutLength provider) {
    t_streamed = true;
    // Run from the reply's end, on its worker, whether the body went out or not.
    res.set_chunked_content_provider(content_type, std::move(provider), [](bool) {
        t_streamed = false;
        if (t_deadlines) t_deadlines->reply_written();
    });
}

}  // namespace wexhollow
