// A long stream's memory: twenty minutes of a recording alternating with
// silence, through one stream at the ear's cadence, with each setting of
// return_audio_data. The plain build only: a sanitizer's allocator makes the
// process's peak memory meaningless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/wexhollow-c-api/speech_recording.hpp"
#include "support/peak_memory.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {
namespace {

struct Fed {
    uint64_t lines = 0;
    uint64_t lent_samples = 0;  // summed over every call
    uint64_t late_loans = 0;    // complete lines that lent samples after the call that completed them
};

// The clip, then as long a silence, again and again for `seconds`, in 0.4 s
// blocks with a transcription after each, as the ear feeds its stream.
Fed feed(int32_t stt, int32_t stream, const std::vector<float>& clip, double seconds) {
    std::vector<float> round = clip;
    round.resize(2 * clip.size(), 0.0f);
    const auto total = static_cast<uint64_t>(seconds * 16000);
    constexpr uint64_t kBlock = 6400;
    Fed fed;
    for (uint64_t at = 0; at < total; at += kBlock) {
        const uint64_t offset = at % round.size();
        const uint64_t count = std::min(kBlock, round.size() - offset);
        if (wexhollow_transcribe_add_audio_to_stream(stt, stream, round.data() + offset, count, 16000, 0) != 0) {
            ADD_FAILURE() << "adding audio failed at " << at;
            return fed;
        }
        transcript_t* out = nullptr;
        if (wexhollow_transcribe_stream(stt, stream, 0, &out) != 0 || !out) {
            ADD_FAILURE() << "transcribing failed at " << at;
            return fed;
        }
        fed.lines = out->line_count;
        for (uint64_t i = 0; i < out->line_count; ++i) {
            const transcript_line_t& line = out->lines[i];
            fed.lent_samples += line.audio_data_count;
            if (line.is_complete && !line.is_updated && line.audio_data) ++fed.late_loans;
        }
    }
    return fed;
}

TEST(StreamMemory, TwentyMinutesOfSpeechAndSilenceHoldOnlyTheOpenLine) {
    const std::vector<float>& clip = test::speech_recording();
    ASSERT_GE(clip.size(), 3u * 16000) << "the recording is missing";
    constexpr int64_t kBound = 16 << 20;
    constexpr double kMinutes = 20;
    for (const char* setting : {"true", "false"}) {
        SCOPED_TRACE(std::string("return_audio_data ") + setting);
        const option_t options[] = {{"skip_transcription", "1"}, {"return_audio_data", setting}};
        const int32_t stt = wexhollow_load_transcriber_from_files("", 2, options, 2, WEXHOLLOW_INTERFACE_VERSION);
        ASSERT_GE(stt, 0);
        const int32_t stream = wexhollow_create_stream(stt, 0);
        ASSERT_EQ(wexhollow_start_stream(stt, stream), 0);
        // The detector's network and its buffers are made before the measure.
        feed(stt, stream, clip, 30);
        ASSERT_TRUE(test::reset_peak_memory());
        const int64_t before = test::peak_memory();
        const Fed fed = feed(stt, stream, clip, kMinutes * 60);
        const int64_t grown = test::peak_memory() - before;
        wexhollow_free_stream(stt, stream);
        wexhollow_free_transcriber(stt);
        EXPECT_LT(grown, kBound);
        EXPECT_EQ(fed.late_loans, 0u);
        EXPECT_GE(fed.lines, 60u);
        std::printf("return_audio_data %s: peak memory grew by %.2f MiB over %.0f minutes, %llu lines, %llu samples "
                    "lent\n",
                    setting, grown / 1048576.0, kMinutes, static_cast<unsigned long long>(fed.lines),
                    static_cast<unsigned long long>(fed.lent_samples));
    }
}

}  // namespace
}  // namespace wexhollow
