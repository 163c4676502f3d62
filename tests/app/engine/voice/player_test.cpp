// The player of one line: the lead from QWEN_LEAD_MS, the start that waits
// for a slow engine, silence and a larger lead after an underrun, a stop that
// resets the device, and the hooks around a device that will not open.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/voice/player.hpp"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"
#include "app/engine/voice/test_devices.hpp"

namespace wexhollow {
namespace {

using test::ScopedEnv;

// Unset and empty QWEN_LEAD_MS both give 2400 samples, 100 ms at 24000 Hz; "250" gives 250 ms
// times 24 samples per ms, 6000; zero, negative and non-numeric values all give no lead.
TEST(Player, LeadFollowsQwenLeadMs) {
    struct Case {
        const char* value;
        uint64_t lead;
    } cases[] = {{nullptr, 2400}, {"", 2400}, {"250", 6000}, {"0", 0}, {"-5", 0}, {"abc", 0}};
    for (const auto& c : cases) {
        ScopedEnv env("QWEN_LEAD_MS", c.value);
        EXPECT_EQ(lead_samples(24000), c.lead) << (c.value ? c.value : "(unset)");
    }
    // A 140-character line is expected to last 240000 samples, that is 10 s at 24000 Hz.
    EXPECT_EQ(expected_line_samples(std::string(140, 'a'), 24000), 240000u);
}

TEST(Player, AHalfRealTimeEngineStartsAt132000QueuedSamples) {
    std::atomic<bool> stop{false};
    // A 2400-sample lead, a 240000-sample expected line and 24000 Hz; with the injected clock,
    // start_threshold depends only on the times set below.
    Player player(2400, 240000, 24000, &stop);
    Player::Clock::time_point t0{}, now{};
    player.set_clock([&] { return now; });
    // Chunks smaller than the lead, so the first one does not start it.
    std::vector<int16_t> chunk(1200, 1);
    uint64_t n = 0, started_at = 0;
    while (n < 240000) {
        // Half of real time: each 50 ms chunk takes 0.1 s to make.
        now = t0 + std::chrono::duration_cast<Player::Clock::duration>(std::chrono::duration<double>(n / 12000.0));
        player.push(chunk.data(), chunk.size());
        n += chunk.size();
        if (n == 24000) {
            // After 2 s of audio made in 1.9 s of clock, the threshold lies above the whole
            // 240000-sample line, so the player would not start yet.
            EXPECT_EQ(player.start_threshold(), 261600u);
        }
        // Records the first queued total that reaches the threshold; since 261600 was above it
        // earlier, the threshold must fall as more of the line arrives at this speed.
        if (started_at == 0 && n >= player.start_threshold()) started_at = n;
    }
    // Start comes at 132000 of the 240000 samples, 5.5 s of audio queued.
    EXPECT_EQ(started_at, 132000u);
}

TEST(Player, AFastEngineOrNoEstimateWaitsOnlyForTheLead) {
    std::atomic<bool> stop{false};
    // Zero as the expected length gives no estimate; 240000 is the same line as above, this time
    // made faster than it plays.
    for (uint64_t expected : {uint64_t{0}, uint64_t{240000}}) {
        Player player(2400, expected, 24000, &stop);
        Player::Clock::time_point now{};
        player.set_clock([&] { return now; });
        std::vector<int16_t> chunk(4800, 1);
        player.push(chunk.data(), chunk.size());
        // The second 4800-sample chunk, 200 ms of audio, arrives 100 ms after the first.
        now += std::chrono::milliseconds(100);  // twice real time
        player.push(chunk.data(), chunk.size());
        // In both cases the threshold stays at the 2400-sample lead even though 9600 samples are
        // queued.
        EXPECT_EQ(player.start_threshold(), 2400u);
    }
}

// Each underrun asks for one more lead of queued audio before playback resumes.
TEST(Player, AfterTwoUnderrunsPlaybackResumesOnlyAtThreeLeads) {
    test::InstantDevice device;
    std::atomic<bool> stop{false};
    // No expected length, so only the lead and the underrun count decide when playback starts or
    // resumes.
    Player player(2400, 0, 24000, &stop);
    auto& log = *device.log;
    auto audio_blocks = [&] { return log.block_count() - log.silent_blocks(); };
    // Two silent blocks written after now: the second was filled after it.
    auto two_silences = [&] {
        for (int i = 0; i < 2; ++i) {
            size_t seen = log.block_count();
            log.wait_for([&](test::DeviceLog& l) { return l.blocks.size() > seen && l.blocks.back()[0] == 0; });
        }
    };
    auto push = [&](size_t n) {
        std::vector<int16_t> samples(n, 9);
        player.push(samples.data(), samples.size());
    };
    // One lead is queued before run, enough for the first start.
    push(2400);
    std::thread playing([&] { player.run(24000, &stop); });
    two_silences();
    // The first lead plays as one block and the queue runs dry: one underrun, and from now on two
    // leads are needed.
    EXPECT_EQ(player.underruns(), 1u);
    EXPECT_EQ(audio_blocks(), 1u);
    push(2400);  // one lead queued, two needed
    two_silences();
    EXPECT_EQ(audio_blocks(), 1u);
    push(2400);  // two leads: it plays them and runs dry again
    // Waits for the second underrun to be counted; reading audio_blocks earlier could miss the two
    // blocks just played.
    log.wait_for([&](test::DeviceLog&) { return player.underruns() >= 2; });
    EXPECT_EQ(audio_blocks(), 3u);
    push(4800);  // two leads queued, three needed
    two_silences();
    EXPECT_EQ(audio_blocks(), 3u);
    // 4800 plus 2400 makes 7200 queued samples, three leads, which play as three more blocks
    // before the input ends.
    push(2400);
    player.finish_input();
    playing.join();
    EXPECT_EQ(audio_blocks(), 6u);
    // Each silent block counts as 480 samples of pause, 20 ms at 24000 Hz.
    EXPECT_EQ(log.silent_blocks() * 480, player.paused_samples());
}

TEST(Player, PausedSamplesCountWholeSilentChunks) {
    std::atomic<bool> stop{false};
    {
        test::InstantDevice device;
        Player player(2400, 0, 24000, &stop);
        std::vector<int16_t> line(24000, 5);
        player.push(line.data(), line.size());
        player.finish_input();
        player.run(24000, &stop);
        // A 24000-sample line queued whole and finished before run never goes silent, so nothing
        // counts as paused.
        EXPECT_EQ(player.paused_samples(), 0u);
    }
    test::InstantDevice device;
    Player player(2400, 0, 24000, &stop);
    // The third silent block ends the input.
    device.log->on_write = [&](size_t) {
        if (device.log->silent_blocks() == 3) player.finish_input();
    };
    std::vector<int16_t> lead(2400, 5);
    player.push(lead.data(), lead.size());
    player.run(24000, &stop);
    // Three silent blocks of 480 samples give 1440; the block whose write called finish_input
    // still counts in full.
    EXPECT_EQ(player.paused_samples(), 1440u);
}

TEST(Player, AStopWhilePlayingResetsTheDeviceAndStillCallsDone) {
    test::InstantDevice device;
    std::atomic<bool> stop{false};
    // A zero lead lets playback start from the first push.
    Player player(0, 0, 24000, &stop);
    int done = 0;
    double progress = -1;
    Feed::Hooks hooks;
    hooks.progress = [&](double s) { progress = s; };
    hooks.done = [&] { ++done; };
    player.set_hooks(std::move(hooks));
    std::vector<int16_t> chunk(2400, 3);
    player.push(chunk.data(), chunk.size());
    std::thread playing([&] { player.run(24000, &stop); });
    // Waits until at least one block has reached the device, so the stop lands during playback.
    device.log->wait_for([](test::DeviceLog& l) { return !l.blocks.empty(); });
    stop = true;
    playing.join();
    EXPECT_EQ(device.log->resets, 1);
    EXPECT_EQ(done, 1);
    // Progress ends at 2400 samples over 24000 Hz, 0.1.
    EXPECT_DOUBLE_EQ(progress, 0.1);
}

TEST(Player, AnOutputThatWillNotOpenIsSaidAndTheHooksStillRun) {
    test::NoDevice device;
    std::atomic<bool> stop{false};
    Player player(0, 0, 24000, &stop);
    int progress = 0, done = 0;
    Feed::Hooks hooks;
    hooks.progress = [&](double) { ++progress; };
    hooks.done = [&] { ++done; };
    player.set_hooks(std::move(hooks));
    std::vector<int16_t> line(480, 3);
    player.push(line.data(), line.size());
    player.finish_input();
    // stderr_of captures what run writes to standard error while the open fails.
    std::string err = test::stderr_of([&] { player.run(24000, &stop); });
    EXPECT_EQ(err, "voice: could not open the audio output\n");
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(done, 1);
    // Each hook fires once even though no sample reached a device, and delivered stays false.
    EXPECT_FALSE(player.delivered());
}

TEST(Player, ABlockTheDeviceRefusesEndsPlaybackAsIfTheInputWereUsedUp) {
    // This device, built with 2, logs only one block before the run ends, yet delivered comes out
    // true as for a line played out.
    test::InstantDevice device(2);
    std::atomic<bool> stop{false};
    Player player(0, 0, 24000, &stop);
    std::vector<int16_t> line(24000, 3);
    player.push(line.data(), line.size());
    player.finish_input();
    player.run(24000, &stop);
    EXPECT_EQ(device.log->block_count(), 1u);
    EXPECT_TRUE(player.delivered());
}

TEST(Player, ALineWithNoSamplesOrStoppedBeforeItStartsOpensNothing) {
    test::InstantDevice device;
    // One device serves both passes, so its open count covers both: an empty finished line, and a
    // line whose stop flag is set before run.
    for (bool stopped : {false, true}) {
        std::atomic<bool> stop{stopped};
        Player player(0, 0, 24000, &stop);
        int calls = 0;
        Feed::Hooks hooks;
        hooks.progress = [&](double) { ++calls; };
        hooks.done = [&] { ++calls; };
        player.set_hooks(std::move(hooks));
        if (stopped) {
            std::vector<int16_t> line(480, 3);
            player.push(line.data(), line.size());
        }
        player.finish_input();
        player.run(24000, &stop);
        // In neither pass does progress or done run.
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(device.log->opened, 0);
}

TEST(Player, HeardHookGetsTheTrackersReportAfterEachPushAndTheFinalOne) {
    std::atomic<bool> stop{false};
    // No run here: the reports come from push and finish_input alone.
    Player player(0, 0, 24000, &stop);
    std::vector<Silences::Heard> reports;
    Feed::Hooks hooks;
    hooks.heard = [&](const Silences::Heard& h) { reports.push_back(h); };
    player.set_hooks(std::move(hooks));
    std::vector<int16_t> line(4800, 3000);
    player.push(line.data(), line.size());
    player.finish_input();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[0].done);
    EXPECT_TRUE(reports[1].done);
    // The final report covers 4800 samples at 24000 Hz, 0.2 s.
    EXPECT_DOUBLE_EQ(reports[1].seconds, 0.2);
}

}  // namespace
}  // namespace wexhollow
