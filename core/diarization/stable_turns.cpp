/*
 * Keeps a stream's speaker turns stable across repeated clusterings through one TurnLedger.
 * stable_speaker_ids renames each new result's labels to those of the previous result by greedy
 * largest-overlap matching, and hands out fresh numbers to labels that find no match.
 * publish_turns then freezes turns that ended behind the moving commit boundary, merges them with
 * the still-open turns, and stamps each published turn with the time it first appeared. The two
 * are meant to run in that order, once per clustering, on the same ledger.
 */
#include "diarization/stable_turns.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace wexhollow {

namespace {

constexpr double kDuplicateTolerance = 0.05;

// Orders by start, then end, then speaker, which is the order published turns are kept in.
bool by_start_end_speaker(const StreamingSpeakerTurn& a, const StreamingSpeakerTurn& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.speaker < b.speaker;
}

// Intersection over the span from the earlier start to the later end. For example, [0, 2] and [1,
// 3] give 1 / 3.
double iou(const StreamingSpeakerTurn& q, const StreamingSpeakerTurn& o) {
    const double inter = std::max(0.0, std::min(q.end, o.end) - std::max(q.start, o.start));
    const double uni = std::max(q.end, o.end) - std::min(q.start, o.start);
    return uni > 1e-12 ? inter / uni : 0.0;
}

}  // namespace

// Order of first appearance makes the candidate order in match_labels_by_overlap, and therefore
// its tie-breaking, deterministic.
std::vector<int32_t> labels_in_order(const std::vector<StreamingSpeakerTurn>& turns) {
    std::vector<int32_t> labels;
    for (const StreamingSpeakerTurn& t : turns)
        if (std::find(labels.begin(), labels.end(), t.speaker) == labels.end()) labels.push_back(t.speaker);
    return labels;
}

// Cost is every turn of label a against every turn of label b, so it grows with the product of the
// two lists' sizes.
double label_overlap(const std::vector<StreamingSpeakerTurn>& left, int32_t a,
                     const std::vector<StreamingSpeakerTurn>& right, int32_t b) {
    double total = 0.0;
    for (const StreamingSpeakerTurn& t : left) {
        if (t.speaker != a) continue;
        for (const StreamingSpeakerTurn& u : right)
            if (u.speaker == b) total += std::max(0.0, std::min(t.end, u.end) - std::max(t.start, u.start));
    }
    return total;
}

std::map<int32_t, int32_t> match_labels_by_overlap(const std::vector<StreamingSpeakerTurn>& turns,
                                                   const std::vector<int32_t>& fresh,
                                                   const std::vector<StreamingSpeakerTurn>& old_turns,
                                                   const std::vector<int32_t>& old) {
    struct Candidate {
        double overlap;
        int32_t fresh, old;
    };
    std::vector<Candidate> candidates;
    for (int32_t a : fresh)
        for (int32_t b : old) {
            const double overlap = label_overlap(turns, a, old_turns, b);
            if (overlap > 0.0) candidates.push_back({overlap, a, b});
        }
    // A stable sort keeps equal overlaps in the order they were generated, new label by new label.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.overlap > y.overlap; });
    std::map<int32_t, int32_t> matched;
    std::set<int32_t> taken;
    // Greedy assignment: each pair is taken unless its new label is already matched or its old
    // label is already used.
    for (const Candidate& c : candidates) {
        if (matched.count(c.fresh) || taken.count(c.old)) continue;
        matched[c.fresh] = c.old;
        taken.insert(c.old);
    }
    return matched;
}

void stable_speaker_ids(TurnLedger& ledger, double cluster_window_sec, std::vector<StreamingSpeakerTurn>& turns) {
    // Without a window the clustering's own labels are published unchanged.
    if (!(cluster_window_sec > 0.0) || turns.empty()) return;
    const std::vector<int32_t> fresh = labels_in_order(turns);
    std::map<int32_t, int32_t> mapped;
    // On the first analysis there is nothing to match, so every label gets a fresh number.
    if (!ledger.previous_turns.empty())
        mapped = match_labels_by_overlap(turns, fresh, ledger.previous_turns, labels_in_order(ledger.previous_turns));
    for (int32_t a : fresh)
        if (!mapped.count(a)) mapped[a] = ledger.next_speaker++;
    for (StreamingSpeakerTurn& t : turns) t.speaker = mapped[t.speaker];
    // The relabelled turns are stored, so the next match compares against stable numbers rather
    // than raw cluster labels.
    ledger.previous_turns = turns;
}

void publish_turns(TurnLedger& ledger, double cluster_window_sec, double received_sec,
                   std::vector<StreamingSpeakerTurn> turns) {
    // A copy of the previous publication is taken before it is overwritten, to carry
    // first_published over below.
    std::vector<StreamingSpeakerTurn> old_published = ledger.published_turns;
    if (!(cluster_window_sec > 0.0)) {
        ledger.published_turns = std::move(turns);
    } else {
        const double old_boundary = ledger.commit_boundary_sec;
        // The boundary never moves back. For example, received 50 s with a 30 s window gives 20 s,
        // but an old boundary of 22 s stays 22 s.
        const double boundary = std::max(std::max(received_sec - cluster_window_sec, 0.0), old_boundary);
        ledger.commit_boundary_sec = boundary;
        std::vector<StreamingSpeakerTurn> live;
        for (const StreamingSpeakerTurn& t : turns) {
            // Only turns ending in (old boundary, new boundary] are committed. Turns ending at or
            // before the old boundary are dropped, because that span was committed earlier.
            if (t.end <= boundary && t.end > old_boundary) {
                const bool duplicate = std::any_of(
                    ledger.committed_turns.begin(), ledger.committed_turns.end(), [&t](const StreamingSpeakerTurn& c) {
                        // The same speaker with both ends within 0.05 s of an already committed
                        // turn counts as that turn.
                        return c.speaker == t.speaker && std::abs(c.start - t.start) < kDuplicateTolerance &&
                               std::abs(c.end - t.end) < kDuplicateTolerance;
                    });
                if (!duplicate) ledger.committed_turns.push_back(t);
            } else if (t.end > boundary) {
                live.push_back(t);
            }
        }
        // Committed turns come first and live turns are added after them; the stable sort then
        // restores start, end, speaker order.
        std::vector<StreamingSpeakerTurn> published = ledger.committed_turns;
        published.insert(published.end(), live.begin(), live.end());
        std::stable_sort(published.begin(), published.end(), by_start_end_speaker);
        ledger.published_turns = std::move(published);
    }
    // Each turn starts with the current time and inherits an older time only from its
    // best-overlapping previous turn, which must have the same speaker, IoU of at least 0.2 and
    // both ends within 0.25 s. For example, a new turn [10.1, 12.2] against an old [10, 12] gives
    // IoU 1.9 / 2.2 ≈ 0.86, so the new turn keeps the old time.
    for (StreamingSpeakerTurn& q : ledger.published_turns) {
        q.first_published = received_sec;
        const StreamingSpeakerTurn* best = nullptr;
        double best_iou = 0.0;
        for (const StreamingSpeakerTurn& o : old_published) {
            const double v = iou(q, o);
            if (v > best_iou) {
                best_iou = v;
                best = &o;
            }
        }
        if (best && best_iou >= 0.2 && best->speaker == q.speaker && std::abs(q.start - best->start) < 0.25 &&
            std::abs(q.end - best->end) < 0.25)
            q.first_published = best->first_published;
    }
}

}  // namespace wexhollow
