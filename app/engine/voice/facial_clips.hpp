#pragma once
// The game's facial clips ("facials.txt") and the plan that fills a line's
// speech between its silences with clips timed to it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/voice/mouth_tracker.hpp"

namespace wexhollow {

struct FacialClip {
    std::string face;
    std::string clip;
    double length = 0.0;
    double talk_end = 0.0;     // where the clip's mouth activity ends, seconds
    double talk_start = 0.0;   // where it begins
    double pause_share = 0.0;  // share of the active stretch without movement
};

// Both lists sorted by (face, talk_end, clip).
struct FacialSet {
    std::vector<FacialClip> talk;
    std::vector<FacialClip> quiet;
};

struct LipCue {
    std::string clip;  // empty for a rest
    double speed = 1.0;
    double seconds = 0.0;
};

struct LipPlan {
    std::vector<LipCue> cues;
    std::string shut;  // quiet clip for the shut line; may be empty
    double from = 0.0;
};

using ClipRange = std::span<const FacialClip>;

// Replaces the set only when the file gave at least one talk clip.
bool read_facials(const std::string& path, FacialSet& set);

// The talk clips of the face; all of them for an empty face.
ClipRange face_clip_range(const FacialSet& set, std::string_view face);

// The quiet clip nearest to 1 s of the face (else of any face); "" if none.
std::string shut_clip(const FacialSet& set, std::string_view face);

// One step of the plan's random numbers: a 24-bit value.
std::uint32_t facial_lcg_step(std::uint32_t& state);

// A clip for about target seconds of speech, never the previous one; null
// when the range is empty or the target is not positive.
const FacialClip* pick_clip(ClipRange range, double target, std::string_view previous, std::uint32_t& state);

// Appends cues for seconds of speech (at most 16).
void fill_talk_span(ClipRange range, double seconds, std::uint32_t& state, std::string& previous,
                    std::vector<LipCue>& cues);

LipPlan plan_face_clips(const FacialSet& set, std::string_view face, const Silences::Heard& heard, double from,
                        double expected, std::uint32_t seed);

std::size_t count_rests(const LipPlan& plan);
double plan_seconds(const LipPlan& plan);

}  // namespace wexhollow
