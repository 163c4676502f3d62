// Facial clips: reading "facials.txt", the shut clip, picking and timing
// clips, and whole plans (with a reviewed golden block).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/voice/facial_clips.hpp"
#include "engine/voice/lip_cues.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

using test::TempDir;

FacialSet facials_of(const std::string& text, bool* ok = nullptr) {
    TempDir dir;
    test::write_file(dir / "facials.txt", text);
    FacialSet set;
    const bool read = read_facials((dir / "facials.txt").string(), set);
    if (ok) *ok = read;
    return set;
}

FacialClip clip(std::string face, std::string name, double talk_end, double talk_start = 0, double pause = 0) {
    return {std::move(face), std::move(name), talk_end, talk_end, talk_start, pause};
}

TEST(Facials, ReadSkipsBadLinesAndSorts) {
    bool ok = false;
    const FacialSet set = facials_of(
        "# face clip length mask\n"
        "\n"
        "m talk_z 2.0\n"
        "m talk_y 1.5 0110110 anything after is ignored\n"
        "a talk_a 1.0 1111111111111111\r\n"
        "m short 0.2\n"
        "m shortmask 3.0 00011000\n"
        "m idle_short 0.1 000\n"
        "m idle_long 1.3 0000\n"
        "m bad_length x\n"
        "m zero 0\n"
        "m negative -1\n"
        "m not_finite inf\n"
        "m half_number 1.5x\n"
        "m two\n"
        "m talk_x 2.0\n",
        &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(set.talk.size(), 4u);
    EXPECT_EQ(set.talk[0].clip, "talk_a");
    EXPECT_DOUBLE_EQ(set.talk[0].talk_end, 1.0);  // the mask is longer than the clip
    EXPECT_EQ(set.talk[1].clip, "talk_y");
    EXPECT_DOUBLE_EQ(set.talk[1].talk_start, 0.1);
    EXPECT_DOUBLE_EQ(set.talk[1].talk_end, 0.6);
    EXPECT_DOUBLE_EQ(set.talk[1].pause_share, 0.2);
    EXPECT_EQ(set.talk[2].clip, "talk_x");  // equal face and end: by name
    EXPECT_EQ(set.talk[3].clip, "talk_z");
    ASSERT_EQ(set.quiet.size(), 2u);
    EXPECT_EQ(set.quiet[0].clip, "idle_short");  // quiet even when short
    EXPECT_DOUBLE_EQ(set.quiet[0].talk_end, 0.1);
    EXPECT_EQ(set.quiet[1].clip, "idle_long");

    FacialSet untouched;
    untouched.talk.push_back(clip("m", "old", 1.0));
    EXPECT_FALSE(read_facials("/nonexistent/facials.txt", untouched));
    TempDir dir;
    test::write_file(dir / "facials.txt", "m idle 1.0 000\n");
    EXPECT_FALSE(read_facials((dir / "facials.txt").string(), untouched));
    ASSERT_EQ(untouched.talk.size(), 1u);  // no talk clip read: the set stays
    EXPECT_EQ(untouched.talk[0].clip, "old");
}

TEST(Facials, RangesAndShutClip) {
    FacialSet set;
    set.talk = {clip("a", "a1", 1), clip("b", "b1", 1), clip("b", "b2", 2), clip("c", "c1", 1)};
    set.quiet = {clip("a", "qa_far", 3.0), clip("b", "qb_near", 0.75), clip("b", "qb_tie", 1.25),
                 clip("c", "qc", 1.9)};
    EXPECT_EQ(face_clip_range(set, "").size(), 4u);
    const ClipRange b = face_clip_range(set, "b");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].clip, "b1");
    EXPECT_TRUE(face_clip_range(set, "z").empty());

    EXPECT_EQ(shut_clip(set, "a"), "qa_far");
    EXPECT_EQ(shut_clip(set, "b"), "qb_near");  // 0.25 from 1 s either way: the first
    EXPECT_EQ(shut_clip(set, "z"), "qb_near");  // no quiet clip of its own: any face
    EXPECT_EQ(shut_clip(set, ""), "qb_near");
    EXPECT_EQ(shut_clip(FacialSet{}, "a"), "");
}

TEST(Facials, RandomSteps) {
    std::uint32_t state = 0;
    EXPECT_EQ(facial_lcg_step(state), 1013904223u >> 8);
    EXPECT_EQ(state, 1013904223u);
    state = 0xFFFFFFFFu;
    EXPECT_EQ(facial_lcg_step(state), static_cast<std::uint32_t>(0xFFFFFFFFu * 1664525u + 1013904223u) >> 8);
}

TEST(Facials, PickClip) {
    const std::vector<FacialClip> range = {clip("m", "fit", 2.0), clip("m", "long", 8.0), clip("m", "late", 2.0, 1.0)};
    std::uint32_t state = 7;
    EXPECT_EQ(pick_clip({}, 2.0, "", state), nullptr);
    EXPECT_EQ(pick_clip(range, 0.0, "", state), nullptr);
    EXPECT_EQ(pick_clip(ClipRange(range).first(1), 2.0, "fit", state), nullptr);
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        state = seed;
        // The only good score is "fit"; "late" starts a second in.
        EXPECT_EQ(pick_clip(range, 2.0, "", state)->clip, "fit");
        state = seed;
        EXPECT_EQ(pick_clip(range, 2.0, "fit", state)->clip, "long");  // |ln 4| < |ln 1| + 2
    }
}

TEST(Facials, FillTalkSpan) {
    const std::vector<FacialClip> two = {clip("m", "a", 5.0), clip("m", "b", 5.5)};
    std::uint32_t state = 1;
    std::string previous;
    std::vector<LipCue> cues;
    fill_talk_span(two, 20.0, state, previous, cues);
    // 20 s is cut into three pieces: 20/3 s, then 13.33/2 s, then what is left.
    ASSERT_EQ(cues.size(), 3u);
    for (const auto& c : cues) EXPECT_NEAR(c.seconds, 20.0 / 3, 1e-9);
    EXPECT_NEAR(cues[0].speed, (cues[0].clip == "a" ? 5.0 : 5.5) / (20.0 / 3), 1e-12);
    EXPECT_NE(cues[0].clip, cues[1].clip);
    EXPECT_NE(cues[1].clip, cues[2].clip);
    EXPECT_EQ(previous, cues[2].clip);

    // Speed within 0.6 to 1.6; at most 16 cues for one span.
    const std::vector<FacialClip> small = {clip("m", "s1", 0.5), clip("m", "s2", 0.5)};
    cues.clear();
    previous.clear();
    fill_talk_span(small, 100.0, state, previous, cues);
    ASSERT_EQ(cues.size(), 16u);
    for (const auto& c : cues) {
        EXPECT_DOUBLE_EQ(c.speed, 0.6);
        EXPECT_NEAR(c.seconds, 0.5 / 0.6, 1e-12);
    }
    cues.clear();
    fill_talk_span(two, 0.3, state, previous, cues);
    EXPECT_TRUE(cues.empty());
    fill_talk_span(two, 1.0, state, previous, cues);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_DOUBLE_EQ(cues[0].speed, 1.6);
    EXPECT_DOUBLE_EQ(cues[0].seconds, 1.0);  // never past the span
}

Silences::Heard heard(std::vector<std::pair<double, double>> silences = {}, double seconds = 0, bool done = false) {
    Silences::Heard h;
    h.silences = std::move(silences);
    h.seconds = seconds;
    h.done = done;
    return h;
}

TEST(Facials, PlanEdges) {
    FacialSet set;
    LipPlan p = plan_face_clips(set, "m", heard(), 0.5, 10.0, 1);
    EXPECT_TRUE(p.cues.empty());
    EXPECT_EQ(p.from, 0.5);

    set.talk = {clip("m", "t1", 1.0), clip("m", "t2", 1.5)};
    set.quiet = {clip("m", "shut", 1.0)};
    p = plan_face_clips(set, "m", heard(), -2.0, 0.29, 1);
    EXPECT_TRUE(p.cues.empty());
    EXPECT_EQ(p.from, 0.0);
    EXPECT_EQ(p.shut, "");

    // Nothing but silence: rests only, so no cues.
    p = plan_face_clips(set, "m", heard({{0.0, 2.0}}, 2.0, true), 0, 2.0, 1);
    EXPECT_TRUE(p.cues.empty());
    EXPECT_EQ(p.shut, "shut");

    // A line still playing runs to the expected end; the segment after a
    // silence starts 0.1 s early; no clip twice in a row, across rests too.
    p = plan_face_clips(set, "m", heard({{1.0, 1.5}, {2.5, 3.0}}, 3.1, false), 0, 4.0, 9);
    ASSERT_FALSE(p.cues.empty());
    EXPECT_NEAR(plan_seconds(p), 4.0, 1e-9);
    EXPECT_EQ(count_rests(p), 2u);
    std::string last;
    double at = 0;
    for (const auto& c : p.cues) {
        if (c.clip.empty()) {
            EXPECT_TRUE(std::fabs(at - 1.0) < 1e-9 || std::fabs(at - 2.5) < 1e-9) << at;
            EXPECT_NEAR(c.seconds, 0.4, 1e-9);
        } else {
            EXPECT_NE(c.clip, last);
            last = c.clip;
        }
        at += c.seconds;
    }

    // From inside the line: the part before it is left out.
    p = plan_face_clips(set, "m", heard({{1.0, 1.5}}, 3.0, true), 1.2, 3.0, 9);
    ASSERT_FALSE(p.cues.empty());
    EXPECT_TRUE(p.cues[0].clip.empty());
    EXPECT_NEAR(p.cues[0].seconds, 0.2, 1e-9);
    EXPECT_NEAR(plan_seconds(p), 1.8, 1e-9);
}

TEST(Facials, FaceWithFewerThanFiftyClipsBorrows) {
    // Face "few" has clips far from the target; face "other" has fitting ones.
    for (int own : {49, 50}) {
        SCOPED_TRACE(own);
        FacialSet set;
        for (int i = 0; i < own; ++i) set.talk.push_back(clip("few", "few_" + std::to_string(i), 9.0));
        for (int i = 0; i < 10; ++i) set.talk.push_back(clip("other", "other_" + std::to_string(i), 2.0));
        const LipPlan p = plan_face_clips(set, "few", heard({}, 2.0, true), 0, 2.0, 3);
        ASSERT_EQ(p.cues.size(), 1u);
        EXPECT_EQ(p.cues[0].clip.rfind(own == 49 ? "other_" : "few_", 0), 0u) << p.cues[0].clip;
    }
}

// Sixty talk clips of one face and three quiet ones, from a fixed rule.
std::string golden_facials() {
    std::string text = "# golden set\n";
    const char* masks[] = {"", "0111111110", "1101111011", "0011111111111100", "1111"};
    char line[160];
    for (int i = 0; i < 60; ++i) {
        std::snprintf(line, sizeof line, "m_face talk_%02d %.1f %s\n", i, 0.8 + (i * 37 % 50) / 10.0, masks[i % 5]);
        text += line;
    }
    text += "other talk_x 2.5\nm_face idle_a 0.7 0000000\nm_face idle_b 1.2 000000000000\nother idle_c 1.0 0\n";
    return text;
}

TEST(Facials, GoldenPlan) {
    const FacialSet set = facials_of(golden_facials());
    ASSERT_EQ(set.talk.size(), 61u);
    const Silences::Heard h = heard({{1.8, 2.4}, {5.0, 5.28}, {9.3, 9.6}}, 24.0, true);
    const std::uint32_t seed = 1234u ^ line_key("npc", "Golden words");
    const std::string first = write_lip_cues("Hans", 77, plan_face_clips(set, "m_face", h, 0, 23.0, seed));
    const std::string second = write_lip_cues("Hans", 77, plan_face_clips(set, "m_face", h, 0, 23.0, seed));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first,
              "lip Hans 77\n"
              "shut idle_b\n"
              "play talk_30 1.00 1.80\n"  // 1.8 s clip for the first 1.8 s
              "rest 0.50\n"               // the silence, ended 0.1 s early
              "play talk_45 0.85 2.70\n"
              "rest 0.18\n"               // 0.28 s silence, also ended early
              "play talk_35 1.29 4.12\n"
              "rest 0.20\n"
              "play talk_40 0.79 4.83\n"  // 14.5 s of speech in three pieces
              "play talk_20 0.99 4.83\n"
              "play talk_35 1.10 4.83\n");
    const std::string later = write_lip_cues("Hans", 77, plan_face_clips(set, "m_face", h, 5.0, 23.0, seed));
    EXPECT_EQ(later,
              "lip Hans 77\n"
              "from 5.00\n"
              "shut idle_b\n"
              "rest 0.18\n"
              "play talk_40 0.92 4.12\n"
              "rest 0.20\n"
              "play talk_05 0.89 4.83\n"
              "play talk_20 0.99 4.83\n"
              "play talk_40 0.79 4.83\n");
}

}  // namespace
}  // namespace wexhollow
