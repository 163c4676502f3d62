// Two threads on one transcriber: one calls an export on a stream again and
// again while the other frees the stream (or the transcriber), with and
// without speaker identification, and what a pass lends when a free lands
// during it. Run under both sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "core/wexhollow-c-api/speech_recording.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {
namespace {

using test::fixture;
using test::speech_recording;
using test::stderr_of;

int32_t add_second(int32_t stt, int32_t stream) {
    const std::vector<float>& audio = speech_recording();
    return wexhollow_transcribe_add_audio_to_stream(stt, stream, audio.data(), 16000, 16000, 0);
}

int32_t load(bool speakers) {
    const std::string models = fixture("diarization");
    std::vector<option_t> options = {{"skip_transcription", "1"}};
    if (speakers) {
        options.push_back({"identify_speakers", "true"});
        options.push_back({"diarization_model_dir", models.c_str()});
    }
    return wexhollow_load_transcriber_from_files("", 2, options.data(), options.size(), WEXHOLLOW_INTERFACE_VERSION);
}

enum class Freed { stream, transcriber };

struct Case {
    const char* name;
    std::function<int32_t(int32_t stt, int32_t stream)> call;  // one round of the calling thread
    Freed freed;
};

// Codes of the calling thread: 0 until the free, then only the code of a
// gone stream or transcriber, and at least one call made after the free.
struct CallerRun {
    std::vector<int32_t> codes;
    int32_t free_code = 0;
    bool finished = false;
};

TEST(TranscriberThreads, FreeDuringACallOnTheStream) {
    ASSERT_GE(speech_recording().size(), 3u * 16000) << "the recording is missing";
    const Case cases[] = {
        {"transcribe", [](int32_t stt, int32_t s) {
             transcript_t* out = nullptr;
             const int32_t added = add_second(stt, s);
             return added != 0 ? added : wexhollow_transcribe_stream(stt, s, 1, &out);
         }, Freed::stream},
        {"transcribe, transcriber freed", [](int32_t stt, int32_t s) {
             transcript_t* out = nullptr;
             const int32_t added = add_second(stt, s);
             return added != 0 ? added : wexhollow_transcribe_stream(stt, s, 1, &out);
         }, Freed::transcriber},
        {"add audio", add_second, Freed::stream},
        {"start", [](int32_t stt, int32_t s) { return wexhollow_start_stream(stt, s); }, Freed::stream},
        {"stop and transcribe", [](int32_t stt, int32_t s) {
             transcript_t* out = nullptr;
             const int32_t stopped = wexhollow_stop_stream(stt, s);
             if (stopped != 0) return stopped;
             const int32_t done = wexhollow_transcribe_stream(stt, s, 0, &out);
             return done != 0 ? done : wexhollow_start_stream(stt, s);
         }, Freed::stream},
        {"free", [](int32_t stt, int32_t s) { return wexhollow_free_stream(stt, s); }, Freed::stream},
    };
    constexpr int kIterations = 3;
    constexpr int kCalls = 40;
    // Far above a round under ThreadSanitizer; a call that waits on a freed
    // stream fails here rather than at CTest's timeout.
    constexpr auto kBound = std::chrono::seconds(60);
    for (const bool speakers : {false, true}) {
        for (const Case& c : cases) {
            for (int iteration = 0; iteration < kIterations; ++iteration) {
                SCOPED_TRACE(std::string(c.name) + (speakers ? ", speakers" : "") + ", iteration " +
                             std::to_string(iteration));
                const int32_t stt = load(speakers);
                ASSERT_GE(stt, 0);
                const int32_t stream = wexhollow_create_stream(stt, 0);
                ASSERT_GE(stream, 1);
                ASSERT_EQ(wexhollow_start_stream(stt, stream), 0);
                for (int second = 0; second < 3; ++second) ASSERT_EQ(add_second(stt, stream), 0);

                // Shared with the calling thread, which may outlive the test when it hangs.
                auto run = std::make_shared<CallerRun>();
                auto freed = std::make_shared<std::atomic<bool>>(false);
                auto entered = std::make_shared<std::promise<void>>();
                auto done = std::make_shared<std::promise<void>>();
                std::future<void> entered_future = entered->get_future();
                std::future<void> done_future = done->get_future();
                const auto call = c.call;
                std::string lines = stderr_of([&] {
                    std::thread caller([=] {
                        entered->set_value();
                        for (int i = 0; i < kCalls; ++i) {
                            const bool after_free = freed->load();
                            run->codes.push_back(call(stt, stream));
                            if (after_free) break;
                        }
                        done->set_value();
                    });
                    entered_future.wait();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    if (c.freed == Freed::stream) run->free_code = wexhollow_free_stream(stt, stream);
                    else wexhollow_free_transcriber(stt);
                    freed->store(true);
                    run->finished = done_future.wait_for(kBound) == std::future_status::ready;
                    if (run->finished) caller.join();
                    else caller.detach();
                });
                ASSERT_TRUE(run->finished) << "the calling thread did not return";
                if (c.freed == Freed::stream) wexhollow_free_transcriber(stt);

                const int32_t gone =
                    c.freed == Freed::stream ? WEXHOLLOW_ERROR_UNKNOWN : WEXHOLLOW_ERROR_INVALID_HANDLE;
                const std::vector<int32_t>& codes = run->codes;
                if (std::string(c.name) == "free") {
                    // Two frees of one stream: exactly one finds it.
                    int found = run->free_code == 0;
                    for (const int32_t code : codes) {
                        found += code == 0;
                        if (code != 0) {
                            EXPECT_EQ(code, gone);
                        }
                    }
                    EXPECT_EQ(found, 1);
                    continue;
                }
                EXPECT_EQ(run->free_code, 0);
                ASSERT_FALSE(codes.empty());
                size_t first_failure = 0;
                while (first_failure < codes.size() && codes[first_failure] == 0) ++first_failure;
                for (size_t i = first_failure; i < codes.size(); ++i) {
                    EXPECT_EQ(codes[i], gone) << "call " << i << "\n" << lines;
                }
                if (codes.size() < static_cast<size_t>(kCalls)) {
                    EXPECT_EQ(codes.back(), gone);
                }
            }
        }
    }
}

// Every record a lent transcript points to, read; a transcript in freed
// memory is what AddressSanitizer reports here.
double read_all(const transcript_t& transcript) {
    double sum = 0;
    for (uint64_t i = 0; i < transcript.line_count; ++i) {
        const transcript_line_t& line = transcript.lines[i];
        sum += line.start_time + line.duration + static_cast<double>(line.id % 7);
        if (line.text) sum += static_cast<double>(std::strlen(line.text));
        for (uint64_t k = 0; line.audio_data && k < line.audio_data_count; ++k) sum += line.audio_data[k];
        for (uint64_t k = 0; line.speaker_spans && k < line.speaker_span_count; ++k)
            sum += line.speaker_spans[k].duration;
        for (uint64_t k = 0; line.words && k < line.word_count; ++k) sum += line.words[k].end;
    }
    return sum;
}

// Where the calling thread and the freeing one meet: the caller reads what a
// 0 lent only when the free has not begun, and the free then waits for the
// read, so the test never reads a loan that a later free ended.
struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    bool freeing = false;
    bool read = false;
};

// A stream or its transcriber freed while one transcription pass (14 s of
// pending audio) runs: a free that ends before the pass returns makes it
// lend nothing and give the gone code; a 0 lends a transcript that can be
// read until the free.
TEST(TranscriberThreads, APassDuringWhichItsStreamIsFreedLendsNothing) {
    ASSERT_GE(speech_recording().size(), 3u * 16000) << "the recording is missing";
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* name;
        Freed freed;
        int32_t gone;
    } cases[] = {{"stream freed", Freed::stream, WEXHOLLOW_ERROR_UNKNOWN},
                 {"transcriber freed", Freed::transcriber, WEXHOLLOW_ERROR_INVALID_HANDLE}};
    // Into the pass; the bounds far above a pass under ThreadSanitizer.
    const int delays_ms[] = {5, 20};
    constexpr auto kBound = std::chrono::seconds(60);
    // A free counts as landing during the pass only when it was over this
    // long before the caller saw the pass return, far above a thread's delay
    // between two statements.
    constexpr auto kClearlyBefore = std::chrono::milliseconds(20);
    for (const bool speakers : {false, true}) {
        for (const auto& c : cases) {
            int landed_during = 0;
            for (const int delay : delays_ms) {
                SCOPED_TRACE(std::string(c.name) + (speakers ? ", speakers" : "") + ", free after " +
                             std::to_string(delay) + " ms");
                const int32_t stt = load(speakers);
                ASSERT_GE(stt, 0);
                const int32_t stream = wexhollow_create_stream(stt, 0);
                ASSERT_GE(stream, 1);
                ASSERT_EQ(wexhollow_start_stream(stt, stream), 0);
                const std::vector<float>& audio = speech_recording();
                for (int copy = 0; copy < 2; ++copy)
                    ASSERT_EQ(wexhollow_transcribe_add_audio_to_stream(stt, stream, audio.data(), audio.size(),
                                                                       16000, 0),
                              0);

                auto meeting = std::make_shared<Meeting>();
                auto entered = std::make_shared<std::promise<void>>();
                auto done = std::make_shared<std::promise<void>>();
                struct Pass {
                    int32_t code = 1;
                    bool lent_null = false;
                    double read = -1;
                    Clock::time_point returned_at;
                };
                auto pass = std::make_shared<Pass>();
                std::future<void> entered_future = entered->get_future();
                std::future<void> done_future = done->get_future();
                Clock::time_point freed_at;
                bool finished = false;
                const std::string lines = stderr_of([&] {
                    std::thread caller([=] {
                        transcript_t* out = reinterpret_cast<transcript_t*>(pass.get());  // must be overwritten
                        entered->set_value();
                        pass->code = wexhollow_transcribe_stream(stt, stream, 1, &out);
                        pass->returned_at = Clock::now();
                        pass->lent_null = out == nullptr;
                        bool may_read;
                        {
                            std::lock_guard lock(meeting->mutex);
                            meeting->returned = true;
                            may_read = !meeting->freeing;
                        }
                        if (may_read && pass->code == 0 && out) pass->read = read_all(*out);
                        {
                            std::lock_guard lock(meeting->mutex);
                            meeting->read = true;
                        }
                        meeting->changed.notify_all();
                        done->set_value();
                    });
                    entered_future.wait();
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    {
                        std::unique_lock lock(meeting->mutex);
                        if (meeting->returned) meeting->changed.wait_for(lock, kBound, [&] { return meeting->read; });
                        meeting->freeing = true;
                    }
                    if (c.freed == Freed::stream) wexhollow_free_stream(stt, stream);
                    else wexhollow_free_transcriber(stt);
                    freed_at = Clock::now();
                    finished = done_future.wait_for(kBound) == std::future_status::ready;
                    if (finished) caller.join();
                    else caller.detach();
                });
                ASSERT_TRUE(finished) << "the calling thread did not return";
                if (c.freed == Freed::stream) wexhollow_free_transcriber(stt);

                if (pass->code == 0) {
                    EXPECT_FALSE(pass->lent_null);
                } else {
                    EXPECT_EQ(pass->code, c.gone) << lines;
                    EXPECT_TRUE(pass->lent_null) << "a failed pass lent a transcript";
                }
                if (pass->returned_at - freed_at > kClearlyBefore) {
                    // The free was over well before the pass returned.
                    ++landed_during;
                    EXPECT_EQ(pass->code, c.gone) << "a pass lent a transcript that a free had taken\n" << lines;
                }
            }
            EXPECT_GT(landed_during, 0) << c.name << (speakers ? ", speakers" : "")
                                        << ": no free landed during a pass; the pass is too short";
        }
    }
}

}  // namespace
}  // namespace wexhollow
