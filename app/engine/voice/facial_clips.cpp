/*
 * Reads the game's facial clip table into talk and quiet lists sorted by face, then plans a line's
 * lip movement. The stretches of speech between heard silences are filled with talk clips whose
 * active part, played at a speed from 0.6 to 1.6, matches the stretch's length. Silences become
 * rest cues with an empty clip name. Every random choice comes from a small generator seeded from
 * the caller's seed, so the same set, silences and seed give the same plan.
 */
#include "engine/voice/facial_clips.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>
#include <utility>

#include "wexhollow-utils/small_file.hpp"

namespace wexhollow {
namespace {

// read_facials drops clips whose active stretch is shorter than this, and fill_talk_span stops
// once no more than this is left to fill.
constexpr double kShortestTalk = 0.3;   // seconds of activity a talk clip needs
constexpr std::size_t kKeptCandidates = 8;
constexpr std::size_t kMaxCuesPerSpan = 16;
constexpr std::size_t kOwnFaceClips = 50;  // fewer clips than this: the face borrows from all

// Face comes first so that face_clip_range can binary-search by face; within a face the order is
// by talk_end, then by clip name.
bool clip_order(const FacialClip& a, const FacialClip& b) {
    if (a.face != b.face) return a.face < b.face;
    if (a.talk_end != b.talk_end) return a.talk_end < b.talk_end;
    return a.clip < b.clip;
}

// A whole token as a finite decimal number.
bool read_number(const std::string& token, double& value) {
    const char* end = token.data() + token.size();
    auto [ptr, ec] = std::from_chars(token.data(), end, value);
    // Rejects an empty token, trailing characters such as "1.5s", and the infinity and NaN
    // spellings that from_chars accepts.
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

struct Segment {
    double start;
    double end;
    bool quiet;
};

}  // namespace

bool read_facials(const std::string& path, FacialSet& set) {
    // A table of the game's clips is some kilobytes.
    SmallFile file = read_small_file(path, 16 << 20);
    if (!file.ok()) return false;
    std::istringstream in(std::move(file.bytes));
    FacialSet read;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        FacialClip c;
        std::string length, mask;
        if (!(fields >> c.face >> c.clip >> length) || !read_number(length, c.length) || !(c.length > 0.0)) continue;
        fields >> mask;
        const auto first = mask.find_first_not_of('0');
        if (mask.empty()) {
            c.talk_end = c.length;
        } else if (first == std::string::npos) {
            c.talk_end = c.length;
            read.quiet.push_back(std::move(c));
            continue;
        } else {
            // Each mask character covers 0.1 s, and any character but '0' counts as movement. For
            // "0011011000": first 2 and last 6 give talk from 0.2 to 0.7 s, and the one '0' among
            // the five characters between them gives a pause_share of 0.2.
            const auto last = mask.find_last_not_of('0');
            c.talk_start = static_cast<double>(first) * 0.1;
            c.talk_end = std::min(static_cast<double>(last + 1) * 0.1, c.length);
            const auto still = std::count(mask.begin() + static_cast<std::ptrdiff_t>(first),
                                          mask.begin() + static_cast<std::ptrdiff_t>(last) + 1, '0');
            c.pause_share = static_cast<double>(still) / static_cast<double>(last - first + 1);
        }
        if (c.talk_end - c.talk_start < kShortestTalk) continue;
        read.talk.push_back(std::move(c));
    }
    if (read.talk.empty()) return false;
    std::stable_sort(read.talk.begin(), read.talk.end(), clip_order);
    std::stable_sort(read.quiet.begin(), read.quiet.end(), clip_order);
    set = std::move(read);
    return true;
}

ClipRange face_clip_range(const FacialSet& set, std::string_view face) {
    if (face.empty()) return set.talk;
    // This search needs talk sorted by face first, which read_facials ensures; an unknown face
    // gives an empty range.
    const auto found = std::ranges::equal_range(set.talk, face, std::less<>{},
                                                [](const FacialClip& c) { return std::string_view(c.face); });
    return ClipRange(found.begin(), found.end());
}

std::string shut_clip(const FacialSet& set, std::string_view face) {
    const FacialClip* best = nullptr;
    auto consider = [&](bool any_face) {
        for (const auto& c : set.quiet) {
            if (!any_face && !face.empty() && c.face != face) continue;
            // The strict comparison keeps the earliest of equally close lengths. The face's own
            // quiet clips are tried first, then those of every face.
            if (!best || std::fabs(c.length - 1.0) < std::fabs(best->length - 1.0)) best = &c;
        }
    };
    consider(false);
    if (!best) consider(true);
    return best ? best->clip : std::string();
}

std::uint32_t facial_lcg_step(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves a value below 2^24.
    return state >> 8;
}

const FacialClip* pick_clip(ClipRange range, double target, std::string_view previous, std::uint32_t& state) {
    if (range.empty() || !(target > 0.0)) return nullptr;
    const std::size_t start = facial_lcg_step(state) % range.size();
    // The best few, ascending by score; of equal scores the earlier visit first.
    std::vector<std::pair<double, const FacialClip*>> kept;
    kept.reserve(kKeptCandidates);
    for (std::size_t v = 0; v < range.size(); ++v) {
        const FacialClip& c = range[(start + v) % range.size()];
        if (c.clip == previous) continue;
        // Lower is better. The log ratio scores a talk_end of 2 s against a 1 s target the same as
        // 0.5 s, and pauses and a late start add to the score. Target 2, talk_end 2.5, pause_share
        // 0.1 and talk_start 0.1 give 0.223 + 0.1 + 0.2 = 0.523.
        const double score = std::fabs(std::log(c.talk_end / target)) + c.pause_share + 2.0 * c.talk_start;
        if (kept.size() == kKeptCandidates) {
            if (!(score < kept.back().first)) continue;
            kept.pop_back();
        }
        auto at = std::upper_bound(kept.begin(), kept.end(), score,
                                   [](double s, const auto& entry) { return s < entry.first; });
        kept.insert(at, {score, &c});
    }
    // Empty when every clip in the range is the previous one, such as a range of one clip that was
    // just used.
    if (kept.empty()) return nullptr;
    // Scores up to log 1.6, about 0.47, count as good. The pick is uniform among the good ones,
    // which lead the sorted list, or it is the single best when none is good.
    const double good = std::log(1.6);
    const auto k = static_cast<std::size_t>(
        std::count_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first <= good; }));
    return kept[facial_lcg_step(state) % std::max<std::size_t>(k, 1)].second;
}

void fill_talk_span(ClipRange range, double seconds, std::uint32_t& state, std::string& previous,
                    std::vector<LipCue>& cues) {
    double x = seconds;
    for (std::size_t n = 0; n < kMaxCuesPerSpan && x > kShortestTalk; ++n) {
        // Long stretches are cut into equal pieces of at most 7 s.
        const double target = x > 9.1 ? x / std::ceil(x / 7.0) : x;
        const FacialClip* c = pick_clip(range, target, previous, state);
        if (!c) return;
        // When the speed is clamped the cue falls short of the target or runs past it. A talk_end
        // of 10 against a target of 5 plays at 1.6 for 6.25 s, which is then capped at x.
        const double speed = std::clamp(c->talk_end / target, 0.6, 1.6);
        const double length = std::min(c->talk_end / speed, x);
        cues.push_back({c->clip, speed, length});
        previous = c->clip;
        x -= length;
    }
}

LipPlan plan_face_clips(const FacialSet& set, std::string_view face, const Silences::Heard& heard, double from,
                        double expected, std::uint32_t seed) {
    LipPlan plan;
    plan.from = std::max(from, 0.0);
    if (set.talk.empty() || expected - plan.from < kShortestTalk) return plan;
    plan.shut = shut_clip(set, face);

    std::vector<Segment> segments;
    double e = 0.0;
    // e is the end of what is covered so far. The gap before each silence becomes talk, a silence
    // overlapping the previous one is clipped to start at e, and e never moves back.
    for (auto [a, b] : heard.silences) {
        if (e < a) segments.push_back({e, a, false});
        a = std::max(a, e);
        if (b > a) segments.push_back({a, b, true});
        e = std::max(a, b);
    }
    const double end = heard.done ? heard.seconds : std::max(e, expected);
    if (end > e) segments.push_back({e, end, false});
    // The face starts moving a little before the speech comes back.
    for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
        if (segments[k].quiet && segments[k].end - segments[k].start > 0.2) {
            segments[k].end -= 0.1;
            segments[k + 1].start -= 0.1;
        }
    }

    ClipRange range = face_clip_range(set, face);
    if (range.size() < kOwnFaceClips) range = set.talk;
    std::uint32_t state = 1u + seed * 2654435761u;
    std::string previous;
    for (const Segment& s : segments) {
        if (s.end <= plan.from) continue;
        const double m = s.end - std::max(s.start, plan.from);
        if (s.quiet || m < 0.1) {
            if (plan.cues.empty() || !plan.cues.back().clip.empty()) {
                plan.cues.push_back({std::string(), 1.0, m});
            } else {
                plan.cues.back().seconds += m;
            }
            continue;
        }
        const std::size_t first_new = plan.cues.size();
        // A span under 0.3 s is raised just above it so that fill_talk_span places one clip, and
        // the trim below cuts that clip back. For m = 0.2, a cue of 0.300001 s is trimmed to 0.2.
        fill_talk_span(range, std::max(m, 0.300001), state, previous, plan.cues);
        double added = 0.0;
        for (std::size_t k = first_new; k < plan.cues.size(); ++k) added += plan.cues[k].seconds;
        if (plan.cues.size() > first_new && added > m) plan.cues.back().seconds -= added - m;
    }
    // A plan made only of rests, or of nothing, keeps no cues.
    if (count_rests(plan) == plan.cues.size()) plan.cues.clear();
    return plan;
}

std::size_t count_rests(const LipPlan& plan) {
    return static_cast<std::size_t>(
        std::count_if(plan.cues.begin(), plan.cues.end(), [](const LipCue& c) { return c.clip.empty(); }));
}

double plan_seconds(const LipPlan& plan) {
    double total = 0.0;
    for (const auto& c : plan.cues) total += c.seconds;
    return total;
}

}  // namespace wexhollow
