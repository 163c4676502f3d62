// Two threads on one transcriber: one calls an export on a stream again and
// again while the other frees the stream (or the transcriber), with and
// without speaker identification. Run under both sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {
namespace {

using test::fixture;
using test::stderr_of;

// Real speech, so that the voice detector and the speaker sessions work.
const std::vector<float>& recording() {
    static const std::vector<float> audio = [] {
        float* samples = nullptr;
        size_t count = 0;
        int32_t rate = 0;
        const char* path = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";
        std::vector<float> read;
        if (load_wav_file(path, &samples, &count, &rate) && rate == 16000) read.assign(samples, samples + count);
        std::free(samples);
        return read;
    }();
    return audio;
}

int32_t add_second(int32_t stt, int32_t stream) {
    const std::vector<float>& audio = recording();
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
    ASSERT_GE(recording().size(), 3u * 16000) << "the recording is missing";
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

}  // namespace
}  // namespace wexhollow
