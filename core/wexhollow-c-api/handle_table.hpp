#pragma once
// The table behind one kind of C handle: a mutex, the objects by handle, and
// the next number. Objects are held by shared ownership, so a call that found
// an object keeps it alive even when another thread frees its handle; a call
// that lends from its object tells whether the handle outlived it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace wexhollow {

template <typename T>
class HandleTable {
public:
    using Ref = std::shared_ptr<T>;

    // The next number (0 for the first; never given out twice), or -1 for an
    // empty reference or once every number was used.
    int32_t add(Ref object) {
        if (!object) return -1;
        std::lock_guard lock(mutex_);
        if (next_ > INT32_MAX) return -1;
        const auto handle = static_cast<int32_t>(next_++);
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    // Empty when the handle is not in the table. The mutex is released before
    // the caller uses the object.
    Ref find(int32_t handle) const {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(handle);
        return found == objects_.end() ? Ref() : found->second;
    }

    // Takes the handle out; the object goes when the last call holding it
    // ends, and never under the mutex. False when the handle was not there.
    bool release(int32_t handle) {
        Ref dropped;
        {
            std::lock_guard lock(mutex_);
            auto found = objects_.find(handle);
            if (found == objects_.end()) return false;
            dropped = std::move(found->second);
            objects_.erase(found);
        }
        return true;
    }

    // Runs work(T*) on the handle's object, null when the handle is not in
    // the table, and gives what it returns; or, when the handle was freed
    // while the work ran, what gone() returns instead, since what the work
    // lent from the object goes with it when this call returns. The mutex is
    // held only for the lookup and the check after: the work runs on a
    // shared reference, under whatever lock the object itself takes, so a
    // long call on one object holds up no call on another, nor a free.
    template <typename Work, typename Gone>
    auto with_found(int32_t handle, Work&& work, Gone&& gone) {
        Ref object = find(handle);
        auto result = std::forward<Work>(work)(object.get());
        if (!object) return result;
        {
            std::lock_guard lock(mutex_);
            auto found = objects_.find(handle);
            if (found != objects_.end() && found->second == object) {
                // Not the last reference: the table's outlives what was lent.
                object.reset();
                return result;
            }
        }
        return static_cast<decltype(result)>(std::forward<Gone>(gone)());
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<int32_t, Ref> objects_;
    int64_t next_ = 0;
};

// The process's one table of a kind. Made on first use and never destroyed,
// so objects still registered at exit are not torn down during static
// destruction, after the runtimes they use may already be gone.
template <typename T>
HandleTable<T>& process_handle_table() {
    static auto* table = new HandleTable<T>();
    return *table;
}

}  // namespace wexhollow
