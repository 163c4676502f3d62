#pragma once
// Who spoke when, kept stable across a stream's re-clusterings: labels carried
// over by time overlap, turns frozen once they leave the window, and each
// turn's first publication time carried while it stays essentially the same.
#include <cstdint>
#include <map>
#include <vector>

namespace wexhollow {

struct StreamingSpeakerTurn {
    double start = 0.0;
    double end = 0.0;
    int32_t speaker = 0;           // stable within the session
    double first_published = 0.0;  // received seconds when first published
};

// The turn state of one session, emptied by its reset.
struct TurnLedger {
    std::vector<StreamingSpeakerTurn> committed_turns;
    double commit_boundary_sec = 0.0;
    std::vector<StreamingSpeakerTurn> previous_turns;
    int32_t next_speaker = 0;
    std::vector<StreamingSpeakerTurn> published_turns;
};

// Relabels a new analysis' turns (sorted by start, end, speaker) after the
// previous analysis by greedy largest-overlap matching. Nothing changes when
// the window is not positive or there are no turns.
void stable_speaker_ids(TurnLedger& ledger, double cluster_window_sec, std::vector<StreamingSpeakerTurn>& turns);

// Commits turns that fell behind the window, publishes them with the live
// ones, and sets every published turn's first_published.
void publish_turns(TurnLedger& ledger, double cluster_window_sec, double received_sec,
                   std::vector<StreamingSpeakerTurn> turns);

// Sum over turn pairs of labels a and b of their overlap in seconds.
double label_overlap(const std::vector<StreamingSpeakerTurn>& left, int32_t a,
                     const std::vector<StreamingSpeakerTurn>& right, int32_t b);

// Greedy one-to-one matching of new labels to old ones by the largest total
// overlap of their turns; equal overlaps keep the order of the pairs (new
// labels outside, old inside). Only pairs that overlap match.
std::map<int32_t, int32_t> match_labels_by_overlap(const std::vector<StreamingSpeakerTurn>& turns,
                                                   const std::vector<int32_t>& fresh,
                                                   const std::vector<StreamingSpeakerTurn>& old_turns,
                                                   const std::vector<int32_t>& old);

// Distinct labels in order of first appearance.
std::vector<int32_t> labels_in_order(const std::vector<StreamingSpeakerTurn>& turns);

}  // namespace wexhollow
