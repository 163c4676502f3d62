/*
 * Tests a single-instance lock kept in a folder by name. The first InstanceLock holds a lock file
 * and a socket. A second one with the same name reports second() and makes the first run its
 * present callback before its constructor returns. Releasing the first removes its socket and lets
 * a new lock become first.
 */
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

#include "support/child_scripts.hpp"
#include "support/process.hpp"

namespace wexhollow::platform {
namespace {

using namespace std::chrono_literals;

TEST(InstanceLock, ASecondAsksTheFirstToPresentAndAReleasedLockCanBeTaken) {
    test::TempDir dir;
    std::atomic<int> presented{0};
    InstanceLock first(dir.path(), "Wexhollow.KCD2.Window", [&] { ++presented; });
    EXPECT_FALSE(first.second());
    {
        InstanceLock second(dir.path(), "Wexhollow.KCD2.Window", [] { ADD_FAILURE() << "the second presented"; });
        EXPECT_TRUE(second.second());
        // The second returns once the first has presented itself.
        EXPECT_EQ(presented, 1);
    }
    // A second in another process (a lock of another open file) is turned away too.
    const auto lines = test::run_program("/usr/bin/flock", {"-n", (dir / "Wexhollow.KCD2.Window.lock").string(), "true"});
    // flock -n exits with 1 when it cannot take the lock at once, showing the lock file is held
    // across processes.
    EXPECT_EQ(lines.exit_code, 1);

    first.release();
    // The second release changes nothing, and after release the socket file is gone.
    first.release();  // once only
    EXPECT_FALSE(std::filesystem::exists(dir / "Wexhollow.KCD2.Window.socket"));
    InstanceLock next(dir.path(), "Wexhollow.KCD2.Window", [] {});
    EXPECT_FALSE(next.second());
    EXPECT_EQ(presented, 1);
}

TEST(InstanceLock, AFolderWithoutRoomForALockRunsAsTheFirst) {
    test::TempDir dir;
    InstanceLock lock(dir / "missing", "Wexhollow.KCD2.Window", [] {});
    EXPECT_FALSE(lock.second());
    lock.release();
}

TEST(InstanceLock, AStaleSocketOfAnEndedLauncherIsReplaced) {
    test::TempDir dir;
    test::write_file(dir / "Wexhollow.KCD2.Window.socket", "left over");
    std::atomic<int> presented{0};
    InstanceLock first(dir.path(), "Wexhollow.KCD2.Window", [&] { ++presented; });
    struct stat st{};
    ASSERT_EQ(::stat((dir / "Wexhollow.KCD2.Window.socket").c_str(), &st), 0);
    // The leftover plain file has been replaced by a real socket, and a second lock still reaches
    // the first through it.
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    InstanceLock second(dir.path(), "Wexhollow.KCD2.Window", [] {});
    EXPECT_TRUE(second.second());
    EXPECT_EQ(presented, 1);
}

}  // namespace
}  // namespace wexhollow::platform
