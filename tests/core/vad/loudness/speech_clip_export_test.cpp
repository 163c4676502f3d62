// The clip export on the loudness graph: its checks, its options and the
// record it fills, with exact timings from the detector's grid. A synthesizer
// over the stand-in engines provides the handle every call must carry.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "core/vad/vad_test_support.hpp"
#include "core/wexhollow-tts/src/wexhollow-tts/tts_stand_ins.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {
namespace {

using ::testing::HasSubstr;
using test::hop_end;
using test::stderr_of;

// Silence with loud samples from `from` to `to` seconds.
std::vector<float> speech_recording(float seconds, float from, float to, int rate = 16000) {
    // The length is truncated from seconds times rate, so speech_recording(10, 6, 9) is 160000
    // samples with samples 96000 to 143999 set to 1.0.
    std::vector<float> audio(static_cast<size_t>(seconds * static_cast<float>(rate)), 0.0f);
    std::fill(audio.begin() + static_cast<long>(from * static_cast<float>(rate)),
              audio.begin() + static_cast<long>(to * static_cast<float>(rate)), 1.0f);
    return audio;
}

// What one export call left behind: the return code, a copy of the returned samples, whether the
// samples pointer and transcript pointer were null, the start and speech times, the found flag,
// and the error text captured around the call.
struct Clip {
    int32_t code = 0;
    std::vector<float> samples;
    bool null_samples = true;
    float start = -1, speech = -1;
    int32_t found = -1;
    bool null_transcript = false;
    std::string err;
};

// Each test gets a fresh synthesizer handle, because the export refuses any call without a valid
// one. The engines member is built with the fixture, before SetUp creates the handle, and lasts
// until after TearDown frees it.
class ClipExport : public ::testing::Test {
protected:
    void SetUp() override {
        handle = wexhollow_create_tts_synthesizer_from_files(nullptr, nullptr, 0, nullptr, 0,
                                                             WEXHOLLOW_INTERFACE_VERSION);
        // A negative handle means creation failed, so the test stops here rather than running
        // every export against a bad handle.
        ASSERT_GE(handle, 0);
    }
    void TearDown() override { wexhollow_free_tts_synthesizer(handle); }

    // A tts of -100 means "use the fixture's handle"; any other value is passed as given, so tests
    // can pass an invalid handle. An empty options vector passes its data pointer with a count of
    // 0.
    Clip clip(const std::vector<float>& audio, std::vector<option_t> options = {}, int rate = 16000,
              int32_t tts = -100) {
        Clip result;
        speech_clip_t record;
        // With every byte set to 0x5a, a field the call skipped reads as a nonzero pattern, so
        // checks for 0 and nullptr show that the field was written.
        std::memset(&record, 0x5a, sizeof record);  // every field must be written
        result.err = stderr_of([&] {
            result.code = wexhollow_extract_speech_clip(audio.data(), audio.size(), rate, tts == -100 ? handle : tts,
                                                        options.data(), options.size(), &record);
        });
        result.null_samples = record.samples == nullptr;
        // A null samples pointer must come with a sample count of 0. Otherwise the samples are
        // copied before the buffer is freed below, so the result keeps its own copy.
        if (record.samples) result.samples.assign(record.samples, record.samples + record.sample_count);
        else EXPECT_EQ(record.sample_count, 0u);
        result.start = record.start_seconds;
        result.speech = record.speech_seconds;
        result.found = record.found;
        result.null_transcript = record.transcript == nullptr;
        wexhollow_free_buffer(record.samples);
        return result;
    }

    wexhollow_tts::stand_ins::StandIns engines;
    int32_t handle = -1;
};

// Whatever the refusal, the call must still clear every field of the record, and only a bad handle
// prints an error line.
TEST_F(ClipExport, RefusalsClearTheRecord) {
    const std::vector<float> audio(16000, 0.0f);
    // A null record pointer is refused with -3 before anything else is checked.
    EXPECT_EQ(wexhollow_extract_speech_clip(audio.data(), audio.size(), 16000, handle, nullptr, 0, nullptr), -3);
    // Few samples: a rate let through would be resampled, not refused.
    const std::vector<float> few(16, 0.0f);

    const struct {
        const char* what;
        const float* audio;
        uint64_t length;
        int32_t rate;
        int32_t tts;
        uint64_t options_count;
        int32_t code;
        std::string line;
    } cases[] = {
        {"rate 0", audio.data(), audio.size(), 0, 0, 0, -3, ""},
        {"rate 1", few.data(), few.size(), 1, 0, 0, -3, ""},
        {"rate just below 8000 Hz", few.data(), few.size(), 7999, 0, 0, -3, ""},
        {"rate just above 192000 Hz", few.data(), few.size(), 192001, 0, 0, -3, ""},
        {"no audio", nullptr, 16000, 16000, 0, 0, -3, ""},
        {"no length", audio.data(), 0, 16000, 0, 0, -3, ""},
        {"options missing", audio.data(), audio.size(), 16000, 0, 2, -3, ""},
        {"negative handle", audio.data(), audio.size(), 16000, -1, 0, -2,
         "Wexhollow text to speech synthesizer handle is invalid: handle -1\n"},
        {"unknown handle", audio.data(), audio.size(), 16000, 1 << 30, 0, -2,
         "Wexhollow text to speech synthesizer handle is invalid: handle 1073741824\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        speech_clip_t record;
        std::memset(&record, 0x5a, sizeof record);
        const int32_t tts = c.tts == 0 ? handle : c.tts;
        const std::string err = stderr_of([&] {
            EXPECT_EQ(wexhollow_extract_speech_clip(c.audio, c.length, c.rate, tts, nullptr, c.options_count, &record),
                      c.code);
        });
        EXPECT_EQ(record.samples, nullptr);
        EXPECT_EQ(record.sample_count, 0u);
        EXPECT_EQ(record.start_seconds, 0.0f);
        EXPECT_EQ(record.speech_seconds, 0.0f);
        EXPECT_EQ(record.found, 0);
        EXPECT_EQ(record.transcript, nullptr);
        if (c.line.empty()) EXPECT_TRUE(err.empty()) << err;
        else EXPECT_THAT(err, HasSubstr(c.line));
    }

    // An option value that does not parse as a float fails the call with -1. The stof message is
    // passed on, and the record is still cleared.
    const Clip bad = clip(speech_recording(10, 6, 9), {{"clip_duration_seconds", "abc"}});
    EXPECT_EQ(bad.code, -1);
    EXPECT_THAT(bad.err,
                HasSubstr("wexhollow_extract_speech_clip failed: Invalid float string: 'abc': invalid stof argument\n"));
    EXPECT_TRUE(bad.null_samples);
    EXPECT_EQ(bad.found, 0);
    EXPECT_EQ(bad.start, 0.0f);
    // A value that is not a valid setting for log_api_calls also fails the call with -1.
    EXPECT_EQ(clip(speech_recording(10, 6, 9), {{"log_api_calls", "often"}}).code, -1);
}

// A 3 s recording is shorter than the 4 s clip, so no window is tried. The call still succeeds
// with code 0, and every field is left at zero.
TEST_F(ClipExport, TooShortOrTooLittleSpeechFindsNoClip) {
    const Clip short_one = clip(speech_recording(3, 1, 2));
    EXPECT_EQ(short_one.code, 0);
    EXPECT_EQ(short_one.found, 0);
    EXPECT_TRUE(short_one.null_samples);
    EXPECT_EQ(short_one.start, 0.0f);
    EXPECT_EQ(short_one.speech, 0.0f);
    EXPECT_TRUE(short_one.null_transcript);

    // Loud from 6.0 to 7.0 s: detected from hop 204 less 4096 samples to hop
    // 235, 1.248 s; the earliest 4 s window holding it starts at 3.6 s.
    const float speech = hop_end(235) - (hop_end(204) - 4096.0f / 16000.0f);
    // Speech is measured and the earliest window is reported even though no clip is cut, because
    // 1.248 s is below the minimum.
    const Clip little = clip(speech_recording(10, 6, 7));
    EXPECT_EQ(little.code, 0);
    EXPECT_EQ(little.found, 0);
    EXPECT_TRUE(little.null_samples);
    EXPECT_EQ(little.speech, speech);
    EXPECT_FLOAT_EQ(little.start, 3.6f);

    // With a lower bar the same stretch is cut.
    const Clip enough = clip(speech_recording(10, 6, 7), {{"Minimum_Speech_Seconds", "1.2"}});
    EXPECT_EQ(enough.found, 1);
    EXPECT_EQ(enough.samples.size(), 64000u);
}

// The window is 4 s (64000 samples at 16 kHz) and the tail adds up to tail_pad_seconds. In the 20
// s recording the whole 0.5 s fits, giving 72000 samples. In the 10 s recording the window starts
// at 5.6 s and ends at 9.6 s, leaving 0.4 s, so 70400 samples. A 48 kHz input still gives 64000
// samples, so the output is at 16 kHz. A 3.5 s duration gives 56000 samples. The dashed name
// neither applies nor fails, so the result stays at 64000.
TEST_F(ClipExport, ClipsAt16kHzWithTheirTail) {
    const struct {
        const char* what;
        std::vector<float> audio;
        int rate;
        std::vector<option_t> options;
        size_t samples;
    } cases[] = {
        {"mid-recording with a tail", speech_recording(20, 6, 9), 16000, {{"tail_pad_seconds", "0.5"}}, 72000},
        {"the tail cut at the last sample", speech_recording(10, 6, 9), 16000, {{"tail_pad_seconds", "0.5"}}, 70400},
        {"48 kHz in, 16 kHz out", speech_recording(10, 6, 9, 48000), 48000, {}, 64000},
        {"a name in capitals is read", speech_recording(10, 6, 9), 16000, {{"CLIP_DURATION_SECONDS", "3.5"}}, 56000},
        {"a name with dashes is not", speech_recording(10, 6, 9), 16000, {{"clip-duration-seconds", "3.5"}}, 64000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Clip result = clip(c.audio, c.options, c.rate);
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.found, 1);
        EXPECT_EQ(result.samples.size(), c.samples);
        EXPECT_TRUE(result.null_transcript);
        // Each recording holds 3 s of loud samples, so the measured speech must exceed 2 s.
        EXPECT_GT(result.speech, 2.0f);
    }
    const std::vector<float> audio = speech_recording(10, 6, 9);
    const Clip tail = clip(audio, {{"tail_pad_seconds", "0.5"}});
    EXPECT_FLOAT_EQ(tail.start, 5.6f);
    // 160000 minus 70400 is 89600, the sample at 5.6 s, so the clip with its tail runs to the last
    // sample.
    EXPECT_TRUE(std::equal(tail.samples.begin(), tail.samples.end(), audio.end() - 70400));
}

}  // namespace
}  // namespace wexhollow
