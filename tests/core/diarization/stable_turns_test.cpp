// Labels carried across analyses, commits behind the window and the first
// publication time of a turn.
#include <gtest/gtest.h>

#include <vector>

#include "diarization/stable_turns.hpp"

namespace wexhollow {
namespace {

using Turns = std::vector<StreamingSpeakerTurn>;

// Extracts the speaker labels in turn order so whole analyses can be compared as one vector.
std::vector<int32_t> speakers(const Turns& turns) {
    std::vector<int32_t> out;
    for (const auto& t : turns) out.push_back(t.speaker);
    return out;
}

TEST(DiarizationStableLabels, ARenumberedAnalysisKeepsTheLabels) {
    TurnLedger ledger;
    Turns first{{0, 2, 0, 0}, {2, 4, 1, 0}};
    stable_speaker_ids(ledger, 120.0, first);
    EXPECT_EQ(speakers(first), (std::vector<int32_t>{0, 1}));
    Turns second{{0, 2, 1, 0}, {2, 4, 0, 0}, {4, 5, 1, 0}};
    // The second analysis swaps labels 0 and 1 over the same times, and each is mapped back by
    // overlap with the previous turns. The new 4..5 turn carries label 1, which now stands for the
    // old 0..2 speaker, so it becomes 0.
    stable_speaker_ids(ledger, 120.0, second);
    EXPECT_EQ(speakers(second), (std::vector<int32_t>{0, 1, 0}));
    // next_speaker stays at 2 because both labels were matched and no fresh one was issued.
    EXPECT_EQ(ledger.next_speaker, 2);
}

TEST(DiarizationStableLabels, ASplitLabelGoesToTheLargerOverlap) {
    TurnLedger ledger;
    Turns first{{0, 10, 0, 0}};
    stable_speaker_ids(ledger, 120.0, first);
    // Label 5 overlaps the old 0..10 turn by 3 s and label 6 by 7 s. Label 6 therefore inherits 0,
    // and label 5 gets the next fresh label, 1.
    Turns second{{0, 3, 5, 0}, {3, 10, 6, 0}};
    stable_speaker_ids(ledger, 120.0, second);
    EXPECT_EQ(speakers(second), (std::vector<int32_t>{1, 0}));
}

TEST(DiarizationStableLabels, NoWindowOrNoTurnsChangeNothing) {
    TurnLedger ledger;
    Turns first{{0, 2, 3, 0}};
    // A window of 0 leaves the labels as given and stores nothing in the ledger.
    stable_speaker_ids(ledger, 0.0, first);
    EXPECT_EQ(first[0].speaker, 3);
    EXPECT_TRUE(ledger.previous_turns.empty());
    stable_speaker_ids(ledger, 120.0, first);
    Turns none;
    // An empty analysis leaves the stored previous turn in place.
    stable_speaker_ids(ledger, 120.0, none);
    EXPECT_EQ(ledger.previous_turns.size(), 1u);
}

TEST(DiarizationPublishTurns, CommitsAtTheNewBoundaryAndDropsAtTheOld) {
    TurnLedger ledger;
    // Boundary 10 (received 20, window 10).
    publish_turns(ledger, 10.0, 20.0, {{1, 10, 0, 0}, {5, 15, 1, 0}});
    ASSERT_EQ(ledger.committed_turns.size(), 1u);
    EXPECT_DOUBLE_EQ(ledger.committed_turns[0].end, 10.0);
    EXPECT_EQ(ledger.published_turns.size(), 2u);
    // Boundary 12: a turn ending exactly at the old boundary is dropped.
    publish_turns(ledger, 10.0, 22.0, {{2, 10, 0, 0}, {11, 12, 1, 0}, {13, 20, 0, 0}});
    ASSERT_EQ(ledger.committed_turns.size(), 2u);
    EXPECT_DOUBLE_EQ(ledger.committed_turns[1].start, 11.0);
    EXPECT_EQ(ledger.published_turns.size(), 3u);
    EXPECT_DOUBLE_EQ(ledger.commit_boundary_sec, 12.0);
}

TEST(DiarizationPublishTurns, NearDuplicateCommitsAddNothing) {
    // Committed at boundary 10, then seen again ending past it at boundary 11.
    struct Case {
        double shift_start, shift_end;
        size_t committed;
    } cases[] = {{0.04, 0.04, 1}, {0.06, 0.04, 2}, {0.0, 0.06, 2}};
    for (const Case& c : cases) {
        TurnLedger ledger;
        publish_turns(ledger, 10.0, 20.0, {{1, 9.98, 0, 0}});
        publish_turns(ledger, 10.0, 21.0, {{1 + c.shift_start, 9.98 + c.shift_end, 0, 0}});
        EXPECT_EQ(ledger.committed_turns.size(), c.committed) << c.shift_start << " " << c.shift_end;
    }
}

TEST(DiarizationPublishTurns, FirstPublishedIsKeptWhileATurnBarelyMoves) {
    struct Case {
        double moved;
        double expected;
    } cases[] = {{0.2, 3.0}, {0.3, 5.0}};
    for (const Case& c : cases) {
        TurnLedger ledger;
        publish_turns(ledger, 0.0, 3.0, {{1, 2, 0, 0}});
        EXPECT_DOUBLE_EQ(ledger.published_turns[0].first_published, 3.0);
        publish_turns(ledger, 0.0, 5.0, {{1, 2 + c.moved, 0, 0}});
        EXPECT_DOUBLE_EQ(ledger.published_turns[0].first_published, c.expected) << c.moved;
    }
    // Another speaker is another turn.
    TurnLedger ledger;
    publish_turns(ledger, 0.0, 3.0, {{1, 2, 0, 0}});
    // The same times with another speaker count as a new turn, so its first publication is 5.
    publish_turns(ledger, 0.0, 5.0, {{1, 2, 1, 0}});
    EXPECT_DOUBLE_EQ(ledger.published_turns[0].first_published, 5.0);
}

TEST(DiarizationPublishTurns, WithoutAWindowThePublicationIsTheAnalysis) {
    TurnLedger ledger;
    // With no window there is no commit boundary. The turns are published as given, overlapping
    // and with their own labels, and nothing is committed.
    publish_turns(ledger, 0.0, 30.0, {{1, 2, 4, 0}, {0.5, 3, 2, 0}});
    ASSERT_EQ(ledger.published_turns.size(), 2u);
    EXPECT_EQ(ledger.published_turns[0].speaker, 4);  // kept as given
    EXPECT_TRUE(ledger.committed_turns.empty());
}

}  // namespace
}  // namespace wexhollow
