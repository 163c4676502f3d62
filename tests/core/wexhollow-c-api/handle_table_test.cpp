// The handle tables, on object kinds of the test's own: numbering, lookup,
// release, a free while another call still works on the object or lends from
// it (also built under both sanitizers), and objects left registered at exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "wexhollow-c-api/handle_table.hpp"

namespace wexhollow {
namespace {

// Counts its live instances; work() reads its own memory, so a use after it
// was destroyed is what AddressSanitizer reports. It only reads: several
// callers work on one object at once, and ThreadSanitizer would report
// writes as the test's own race.
struct Engine {
    static inline std::atomic<int> alive{0};
    std::vector<int> samples = std::vector<int>(256, 1);
    Engine() { ++alive; }
    ~Engine() { --alive; }
    int work() const {
        int sum = 0;
        for (int s : samples) sum += s;
        return sum;
    }
};
struct OtherKind {};

// How an export runs on a handle: find, then work on the shared reference
// without the table's mutex.
int32_t call_on(HandleTable<Engine>& table, int32_t handle) {
    auto engine = table.find(handle);
    if (!engine) return -2;
    return engine->work() > 0 ? 0 : -1;
}

TEST(HandleTable, NumbersAreNeverGivenTwice) {
    HandleTable<Engine> engines;
    HandleTable<OtherKind> others;
    EXPECT_EQ(engines.add(nullptr), -1);  // takes no number
    EXPECT_EQ(engines.add(std::make_shared<Engine>()), 0);
    EXPECT_EQ(others.add(std::make_shared<OtherKind>()), 0);  // counters are per kind
    EXPECT_EQ(engines.add(std::make_shared<Engine>()), 1);
    EXPECT_TRUE(engines.release(0));
    EXPECT_FALSE(engines.release(0));
    EXPECT_EQ(engines.add(std::make_shared<Engine>()), 2);
    EXPECT_EQ(engines.size(), 2u);

    for (int32_t absent : {0, -1, 7, INT32_MIN}) {
        EXPECT_EQ(engines.find(absent), nullptr) << absent;
        EXPECT_EQ(call_on(engines, absent), -2) << absent;
        EXPECT_FALSE(engines.release(absent)) << absent;
    }
    EXPECT_EQ(call_on(engines, 2), 0);
}

TEST(HandleTable, WithFoundSeesTheObjectOrNull) {
    HandleTable<Engine> engines;
    const int32_t h = engines.add(std::make_shared<Engine>());
    auto gone = [] { return -9; };
    EXPECT_EQ(engines.with_found(h, [](Engine* e) { return e ? e->work() : -2; }, gone), 256);
    EXPECT_EQ(engines.with_found(h + 1, [](Engine* e) { return e ? e->work() : -2; }, gone), -2);
}

// Lends its callers a view of its own buffer, as a synthesizer lends the
// chunk in its slot; a call may be held inside until the test lets it go.
struct Lender {
    std::vector<int> slot = std::vector<int>(64, 7);
    const int* lend(const std::shared_future<void>& held) const {
        if (held.valid()) held.wait_for(std::chrono::seconds(30));
        return slot.data();
    }
};

// A lending export: 0 with *out into the object, -2 with *out null for a
// handle that is not there or was freed during the call.
int32_t lend_from(HandleTable<Lender>& table, int32_t handle, const int** out) {
    *out = nullptr;
    return table.with_found(
        handle,
        [&](Lender* lender) {
            if (!lender) return -2;
            *out = lender->lend({});
            return 0;
        },
        [&] {
            *out = nullptr;
            return -2;
        });
}

// What a call lends lives until the handle's free: a free that lands during
// the call makes it lend nothing, a free after it ends the loan. The lent
// buffer is read only on 0; under AddressSanitizer a loan into a freed
// object is a reported use after free.
TEST(HandleTable, ACallLendsOnlyWhatOutlivesIt) {
    enum class Free { none, during, after };
    const struct {
        const char* name;
        Free free;
        int32_t code;
    } cases[] = {
        {"no free", Free::none, 0},
        {"freed during the call", Free::during, -2},
        {"freed after the call", Free::after, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandleTable<Lender> table;
        const int32_t h = table.add(std::make_shared<Lender>());
        std::promise<void> let_go;
        const std::shared_future<void> held = let_go.get_future().share();
        std::promise<void> entered;
        const int* lent = reinterpret_cast<const int*>(&table);  // must be overwritten
        std::future<int32_t> call = std::async(std::launch::async, [&] {
            return table.with_found(
                h,
                [&](Lender* lender) {
                    entered.set_value();
                    lent = lender ? lender->lend(held) : nullptr;
                    return lender ? 0 : -2;
                },
                [&] {
                    lent = nullptr;
                    return -2;
                });
        });
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        if (c.free == Free::during) {
            std::future<bool> freed = std::async(std::launch::async, [&] { return table.release(h); });
            ASSERT_EQ(freed.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the free waited";
            EXPECT_TRUE(freed.get());
        }
        let_go.set_value();
        ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const int32_t code = call.get();
        EXPECT_EQ(code, c.code);
        if (code == 0) {
            ASSERT_NE(lent, nullptr);
            EXPECT_EQ(lent[0] + lent[63], 14);
        } else {
            EXPECT_EQ(lent, nullptr);
        }
        if (c.free == Free::after) {
            EXPECT_TRUE(table.release(h));
        }
        const int* again = nullptr;
        EXPECT_EQ(lend_from(table, h, &again), c.free == Free::none ? 0 : -2);
        EXPECT_EQ(again == nullptr, c.free != Free::none);
    }
}

// Stands in for a synthesizer: every call runs under the object's own lock,
// and a call may be held inside its work until the test lets it go.
struct Serialised {
    std::mutex mutex;
    std::vector<int> samples = std::vector<int>(64, 1);
    int call(std::shared_future<void> held) {
        std::lock_guard lock(mutex);
        if (held.valid()) held.wait_for(std::chrono::seconds(30));
        int sum = 0;
        for (int s : samples) sum += s;
        return sum;
    }
};

int32_t call_serialised(HandleTable<Serialised>& table, int32_t handle, std::shared_future<void> held = {}) {
    return table.with_found(
        handle, [&](Serialised* object) { return object ? object->call(held) : -2; }, [] { return -2; });
}

// While one object's call is held inside its work, a call on another object
// and a free of the held one finish; the held call then finishes on its own
// reference and, its handle gone, gives -2. The waits are bounded, so a
// table lock held through the work fails the test instead of hanging it.
TEST(HandleTable, AHeldCallHoldsUpNoOtherObjectNorAFree) {
    HandleTable<Serialised> table;
    const int32_t busy = table.add(std::make_shared<Serialised>());
    const int32_t idle = table.add(std::make_shared<Serialised>());
    std::promise<void> let_go;
    const std::shared_future<void> held = let_go.get_future().share();
    std::promise<void> entered;
    std::future<int32_t> busy_call = std::async(std::launch::async, [&] {
        return table.with_found(
            busy,
            [&](Serialised* object) {
                entered.set_value();
                return object ? object->call(held) : -2;
            },
            [] { return -2; });
    });
    entered.get_future().wait();
    constexpr auto bound = std::chrono::seconds(5);

    std::future<int32_t> other = std::async(std::launch::async, [&] { return call_serialised(table, idle); });
    const bool other_done = other.wait_for(bound) == std::future_status::ready;
    EXPECT_TRUE(other_done) << "a call on another object waited for the held one";
    std::future<bool> freed = std::async(std::launch::async, [&] { return table.release(busy); });
    const bool free_done = freed.wait_for(bound) == std::future_status::ready;
    EXPECT_TRUE(free_done) << "a free waited for the held call";

    let_go.set_value();
    EXPECT_EQ(busy_call.get(), -2);
    EXPECT_EQ(other.get(), 64);
    EXPECT_TRUE(freed.get());
    EXPECT_EQ(call_serialised(table, busy), -2);
}

TEST(HandleTable, FreeDuringACallIsSafe) {
    const int before = Engine::alive;
    HandleTable<Engine> engines;
    const int32_t h = engines.add(std::make_shared<Engine>());
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, freed = false;
    int32_t result = 1;
    std::thread caller([&] {
        auto engine = engines.find(h);
        {
            std::unique_lock lock(m);
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return freed; });
        }
        result = engine->work() > 0 ? 0 : -1;  // after the free
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    engines.release(h);
    EXPECT_EQ(Engine::alive, before + 1);  // still held by the running call
    EXPECT_EQ(call_on(engines, h), -2);
    {
        std::lock_guard lock(m);
        freed = true;
    }
    cv.notify_all();
    caller.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Engine::alive, before);  // gone with the last call
}

TEST(HandleTable, ConcurrentCallsAndFrees) {
    const int before = Engine::alive;
    HandleTable<Engine> engines;
    std::vector<int32_t> handles;
    for (int i = 0; i < 8; ++i) handles.push_back(engines.add(std::make_shared<Engine>()));
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            while (!stop) {
                for (int32_t h : handles) {
                    const int32_t r = call_on(engines, h);
                    if (r != 0 && r != -2) std::abort();
                }
            }
        });
    }
    for (int32_t h : handles) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        engines.release(h);
    }
    stop = true;
    for (auto& c : callers) c.join();
    EXPECT_EQ(engines.size(), 0u);
    EXPECT_EQ(Engine::alive, before);
}

// An object that asks its own table while it is destroyed: a release that
// dropped it under the table's mutex would deadlock here.
struct AsksItsTable {
    HandleTable<AsksItsTable>* table;
    ~AsksItsTable() { table->size(); }
};

TEST(HandleTable, ObjectsAreDestroyedOutsideTheMutex) {
    HandleTable<AsksItsTable> table;
    const int32_t h = table.add(std::make_shared<AsksItsTable>(AsksItsTable{&table}));
    EXPECT_TRUE(table.release(h));
}

// Registered objects outlive static destruction: a destructor that ran at
// exit would change the exit code.
struct ExitCanary {
    ~ExitCanary() { _exit(3); }
};

TEST(HandleTableDeathTest, ProcessTablesAreNotTornDownAtExit) {
    EXPECT_EXIT(
        {
            process_handle_table<ExitCanary>().add(std::make_shared<ExitCanary>());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HandleTable, ProcessTableIsOnePerKind) {
    EXPECT_EQ(&process_handle_table<Engine>(), &process_handle_table<Engine>());
    EXPECT_NE(static_cast<void*>(&process_handle_table<Engine>()),
              static_cast<void*>(&process_handle_table<OtherKind>()));
}

}  // namespace
}  // namespace wexhollow
