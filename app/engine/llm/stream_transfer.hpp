#pragma once
// A streamed request sent on a thread of its own, so that the caller's thread
// can hear signs of life while the server is silent and stop at any time.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>

namespace wexhollow {

// What the transfer thread shares with the caller's; every member under `mutex`.
struct StreamTransfer {
    std::mutex mutex;
    std::condition_variable changed;
    size_t received = 0;  // every byte of the body, of any status
    size_t byte_bound = 0;
    bool over_bound = false;
    int status = 0;
    bool cancelled = false;  // the caller has given up: take no more
    bool done = false;       // the send has returned
    bool ok = false;
    httplib::Error error = httplib::Error::Success;
};

// Runs `send` on a thread of its own; it must set `done` under the mutex and
// notify when it returns. However the call ends, the transfer is stopped and
// its thread joined.
class TransferThread {
public:
    template <class Send>
    TransferThread(httplib::Client& client, StreamTransfer& transfer, Send&& send)
        : client_(client), transfer_(transfer), thread_(std::forward<Send>(send)) {}
    ~TransferThread() {
        std::unique_lock<std::mutex> lock(transfer_.mutex);
        transfer_.cancelled = true;
        // The send may not have reached its socket yet: stop until it returns.
        while (!transfer_.done) {
            lock.unlock();
            client_.stop();
            lock.lock();
            transfer_.changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return transfer_.done; });
        }
        lock.unlock();
        thread_.join();
    }
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

private:
    httplib::Client& client_;
    StreamTransfer& transfer_;
    std::thread thread_;
};

}  // namespace wexhollow
