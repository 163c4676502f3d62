// The published segmentation network (converted at build time) on Debian's
// pocketsphinx recordings: where speech is, and where the local speaker
// changes between two voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/diarization/diarization_test_support.hpp"
#include "core/vad/vad_test_support.hpp"

namespace wexhollow {
namespace {

const std::string kReaderClip =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";
const std::string kCallerClip = "/usr/share/pocketsphinx/test/data/cards/001.wav";
// chunk_from_clips turns seconds into sample offsets with this rate, so the loaded clips are
// treated as 16000 samples per second.
constexpr int kClipRate = 16000;

class RealSegmentation : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string model = test::diarization_fixture("segmentation-3.0.ort");
        // Without the converted network the whole fixture is skipped, not failed.
        if (!std::filesystem::exists(model))
            GTEST_SKIP() << "no " << model << " (scripts/bootstrap fetches the network unless WEXHOLLOW_SKIP_MODELS=1)";
        // Only segmentation uses the real network; embeddings come from the ordinary fixture
        // graph.
        engine_ = std::make_unique<OrvaldiEngine>(ModelAsset{model, nullptr, 0}, test::fixture_asset("embedding.ort"));
    }

    // The chunk's activities, seg_num_frames x seg_num_speakers.
    std::vector<float> segment(const std::vector<float>& chunk) {
        std::vector<float> seg = engine_->run_segmentation_ort_single(chunk.data());
        // The tests below hard-code 589 frames of 3 local speakers, so these checks catch a
        // network with another output shape.
        EXPECT_EQ(engine_->seg_num_frames, 589);
        EXPECT_EQ(engine_->seg_num_speakers, 3);
        return seg;
    }

    // This is the centre time of frame f in seconds: its start, f times the step, plus half a
    // frame.
    double frame_middle(int f) const { return f * engine_->frame_step + engine_->frame_duration / 2; }

    std::unique_ptr<OrvaldiEngine> engine_;
};

// A 10 s chunk with the first `seconds` of each clip laid end to end from `at`.
std::vector<float> chunk_from_clips(double at, const std::vector<std::pair<std::vector<float>, double>>& clips) {
    // The chunk starts out silent. place is the next sample to fill.
    std::vector<float> chunk(10 * kClipRate, 0.0f);
    auto place = static_cast<size_t>(at * kClipRate);
    for (const auto& [audio, seconds] : clips) {
        // n is capped by the clip length, the requested seconds and the room left. For example,
        // the reader fills 0..5 s (80000 samples), so a 10 s request for the caller gets at most
        // the remaining 80000 samples and is cut at the chunk's end.
        const size_t n = std::min({audio.size(), static_cast<size_t>(seconds * kClipRate), chunk.size() - place});
        std::copy_n(audio.begin(), n, chunk.begin() + static_cast<std::ptrdiff_t>(place));
        place += n;
    }
    return chunk;
}

TEST_F(RealSegmentation, SpeechIsFoundWhereTheClipLies) {
    const std::vector<float> reader = test::load_recording(kReaderClip);
    ASSERT_GE(reader.size(), 5u * kClipRate);
    const std::vector<float> seg = segment(chunk_from_clips(1.0, {{reader, 5.0}}));
    int first = -1, last = -1;
    for (int f = 0; f < 589; ++f) {
        // A frame counts as speech when its three activities sum to at least 0.5.
        if (seg[f * 3] + seg[f * 3 + 1] + seg[f * 3 + 2] < 0.5f) continue;
        if (first < 0) first = f;
        last = f;
    }
    ASSERT_GE(first, 0) << "no speech found";
    // With the reader placed from 1 s for 5 s, speech should start near 1 s and end near 6 s,
    // within 0.3 s.
    EXPECT_NEAR(frame_middle(first), 1.0, 0.3);
    EXPECT_NEAR(frame_middle(last), 6.0, 0.3);
}

TEST_F(RealSegmentation, TheLocalSpeakerChangesAtTheJointOfTwoVoices) {
    const std::vector<float> reader = test::load_recording(kReaderClip);
    const std::vector<float> caller = test::load_recording(kCallerClip);
    ASSERT_GE(reader.size(), 5u * kClipRate);
    const double joint = 5.0;
    const std::vector<float> seg = segment(chunk_from_clips(0.0, {{reader, joint}, {caller, 10.0}}));
    // The joint's frame index, rounded down, splits the frames into those before and after 5 s.
    const auto joint_frame = static_cast<int>(joint / engine_->frame_step);
    // The local speaker active most before the joint, and after it.
    auto busiest = [&](int from, int to) {
        int counts[3] = {0, 0, 0};
        for (int f = from; f < to; ++f)
            for (int k = 0; k < 3; ++k) counts[k] += seg[f * 3 + k] > 0.5f;
        return static_cast<int>(std::max_element(counts, counts + 3) - counts);
    };
    const int before = busiest(0, joint_frame), after = busiest(joint_frame, 589);
    // Local speaker indices are assigned within the chunk, so the change can only be seen if the
    // two voices land on different indices.
    ASSERT_NE(before, after) << "one local speaker for both voices";
    int last_before = -1, first_after = -1;
    for (int f = 0; f < 589; ++f) {
        // last_before is the last frame anywhere in the chunk where the earlier voice's speaker is
        // active. first_after is the first frame where the later voice's speaker is active. Both
        // should lie within 0.5 s of the joint.
        if (seg[f * 3 + before] > 0.5f) last_before = f;
        if (first_after < 0 && seg[f * 3 + after] > 0.5f) first_after = f;
    }
    EXPECT_NEAR(frame_middle(last_before), joint, 0.5);
    EXPECT_NEAR(frame_middle(first_after), joint, 0.5);
}

}  // namespace
}  // namespace wexhollow
