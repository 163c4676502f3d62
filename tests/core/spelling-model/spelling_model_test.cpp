// The spelling classifier on its fixture graphs: settings from metadata, the
// clip, the class reading and the refusals.
#include <gtest/gtest.h>

#include "core/ort-utils/ort_test_support.hpp"
#include "spelling-model/spelling_model.hpp"

namespace wexhollow {
namespace {

using test::fixture;
using test::stderr_of;

// Loads a fixture from the spelling folder. A failed load is only a non-fatal expectation, so the
// model is still returned and the caller's later checks run on it.
std::unique_ptr<SpellingModel> loaded(const std::string& name) {
    auto model = std::make_unique<SpellingModel>(false, std::vector<std::string>{}, "");
    EXPECT_EQ(model->load(fixture("spelling/" + name + ".ort").c_str()), 0) << name;
    return model;
}

// A clip whose first sample makes class k win.
std::vector<float> clip_for(int k, size_t samples = 16000) {
    std::vector<float> clip(samples, 0.0f);
    // Every other sample stays zero. For k = 33 the first sample is 0.33, and for k = 1 it is
    // 0.01.
    clip[0] = static_cast<float>(k) / 100.0f;
    return clip;
}

TEST(SpellingModel, SettingsFromMetadata) {
    struct Case {
        const char* name;
        int32_t rate;
        uint64_t clip;
        size_t classes;
    };
    // Each row gives a fixture, its expected rate, its clip length and its class count. The
    // malformed and negative fixtures must read back the same 16000 Hz, 16000-sample, 36-class
    // settings as spelling_cnn.
    const Case cases[] = {
        {"spelling_cnn", 16000, 16000, 36},       {"spelling_half_second", 16000, 8000, 36},
        {"spelling_tiny_clip", 16000, 1, 36},     {"spelling_yes_no", 16000, 16000, 2},
        {"spelling_malformed", 16000, 16000, 36}, {"spelling_8k", 8000, 8000, 36},
        {"spelling_negative", 16000, 16000, 36},
    };
    for (const Case& c : cases) {
        auto model = loaded(c.name);
        EXPECT_EQ(model->sample_rate(), c.rate) << c.name;
        EXPECT_EQ(model->clip_samples(), c.clip) << c.name;
        EXPECT_EQ(model->classes().size(), c.classes) << c.name;
    }
    // Besides the count, the two-class fixture's labels must come back in the order listed.
    EXPECT_EQ(loaded("spelling_yes_no")->classes(), (std::vector<std::string>{"yes", "no"}));
}

TEST(SpellingModel, ClassesAndCharacters) {
    auto model = loaded("spelling_cnn");
    SpellingPrediction p;
    // The arguments are the samples, their count, their rate and the output. A return of 0 means a
    // prediction was written.
    ASSERT_EQ(model->predict(clip_for(1).data(), 16000, 16000, &p), 0);
    EXPECT_EQ(p.label, "b");
    EXPECT_EQ(p.text, "b");
    EXPECT_GT(p.probability, 0.5f);
    // Label and text can differ: class 33 is labelled "seven" but its text is the digit.
    ASSERT_EQ(model->predict(clip_for(33).data(), 16000, 16000, &p), 0);
    EXPECT_EQ(p.label, "seven");
    EXPECT_EQ(p.text, "7");
    // Halfway between 1 and 2: equal top logits, the lower index wins.
    std::vector<float> tie = clip_for(0);
    // 0.015 lies halfway between the 0.01 of class 1 and the 0.02 of class 2.
    tie[0] = 0.015f;
    ASSERT_EQ(model->predict(tie.data(), 16000, 16000, &p), 0);
    EXPECT_EQ(p.label, "b");
    ASSERT_EQ(loaded("spelling_40")->predict(clip_for(38).data(), 16000, 16000, &p), 0);
    EXPECT_EQ(p.label, "nine");  // only the first 36 logits count
    // Index 19 reads as "t" in the same 36-label order in which 1 is "b" and 33 is "seven", even
    // though this fixture has 20 outputs.
    ASSERT_EQ(loaded("spelling_20")->predict(clip_for(19).data(), 16000, 16000, &p), 0);
    EXPECT_EQ(p.label, "t");
}

TEST(SpellingModel, ClipIsPaddedOrCut) {
    // This fixture's class follows the sum of the clip it receives. The label therefore shows how
    // many input samples are left after padding or cutting to clip_samples.
    auto model = loaded("spelling_sum");
    SpellingPrediction p;
    const std::vector<float> short_line(4800, 1.0f), long_line(48000, 1.0f);
    ASSERT_EQ(model->predict(short_line.data(), short_line.size(), 16000, &p), 0);
    EXPECT_EQ(p.label, "f");  // 4800 ones and 11200 zeros: sum 4800, class 5
    ASSERT_EQ(model->predict(long_line.data(), long_line.size(), 16000, &p), 0);
    EXPECT_EQ(p.label, "q");  // cut to 16000 samples, class 16
}

TEST(SpellingModel, Refusals) {
    auto model = loaded("spelling_cnn");
    SpellingPrediction p;
    // The sentinel shows that a refused prediction leaves the output untouched.
    p.label = "untouched";
    // A rate other than the model's 16000 is refused with -1 and a logged message giving both
    // rates.
    const std::string log = stderr_of([&] { EXPECT_EQ(model->predict(clip_for(1).data(), 16000, 44100, &p), -1); });
    EXPECT_NE(log.find("SpellingModel::predict sample_rate mismatch: got 44100, expected 16000"), std::string::npos);
    EXPECT_EQ(p.label, "untouched");
    // A null sample pointer is refused even with a nonzero count.
    EXPECT_EQ(model->predict(nullptr, 10, 16000, &p), -1);
    const std::string int_log =
        stderr_of([&] { EXPECT_EQ(loaded("spelling_int")->predict(clip_for(1).data(), 16000, 16000, &p), -1); });
    EXPECT_NE(int_log.find("Tensor data type is not float"), std::string::npos);
    SpellingModel missing(false, {}, "");
    // Loading a missing file returns -1. The model stays usable only to the point of refusing
    // predict.
    stderr_of([&] { EXPECT_EQ(missing.load(fixture("spelling/none.ort").c_str()), -1); });
    EXPECT_EQ(missing.predict(clip_for(1).data(), 16000, 16000, &p), -1);
}

TEST(SpellingClasses, ListForms) {
    std::vector<std::string> classes = {"kept"};
    // An unquoted element, a bare string without brackets and an unterminated string are each
    // rejected.
    EXPECT_FALSE(parse_spelling_classes("[\"a\", b]", classes));
    EXPECT_FALSE(parse_spelling_classes("\"a\"", classes));
    EXPECT_FALSE(parse_spelling_classes("[\"a]", classes));
    // Rejected input leaves the caller's list exactly as it was.
    EXPECT_EQ(classes, (std::vector<std::string>{"kept"}));
    // Whitespace around the list and around commas is accepted, and an escaped quote ends up
    // inside the class name.
    EXPECT_TRUE(parse_spelling_classes(" [\"a\",\"b\\\"c\" ,\"d\"] ", classes));
    EXPECT_EQ(classes, (std::vector<std::string>{"a", "b\"c", "d"}));
}

}  // namespace
}  // namespace wexhollow
