#include "keyterm-trie/keyterm_trie.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wexhollow {
namespace {

std::vector<float> boosted(KeytermTrie& trie, int32_t vocab) {
    std::vector<float> logits(static_cast<size_t>(vocab), 0.0f);
    trie.boost_logits(logits.data(), vocab);
    return logits;
}

TEST(KeytermTrie, RaisesByMatchLength) {
    // A term of four tokens shows the raise of each match length in turn.
    KeytermTrie trie;
    trie.insert({1, 2, 3, 4});
    trie.reset();
    const float expected[] = {2.0f, 3.386294f, 4.197225f, 4.772589f};
    for (int32_t step = 0; step < 4; ++step) {
        const std::vector<float> logits = boosted(trie, 8);
        EXPECT_NEAR(logits[static_cast<size_t>(step + 1)], expected[step], 1e-5f) << "length " << step + 1;
        trie.advance(step + 1);
    }
}

TEST(KeytermTrie, TokenContinuingTwoMatchesIsRaisedOnceByTheLonger) {
    // Terms A B C and B C D after A B: C continues both (lengths 3 and 2).
    enum { A = 1, B = 2, C = 3, Dt = 4 };
    KeytermTrie trie;
    trie.insert({A, B, C});
    trie.insert({B, C, Dt});
    trie.reset();
    trie.advance(A);
    trie.advance(B);
    const std::vector<float> logits = boosted(trie, 8);
    EXPECT_NEAR(logits[C], 4.197225f, 1e-5f);
    EXPECT_NEAR(logits[A], 2.0f, 1e-6f);  // first tokens stay raised
    EXPECT_NEAR(logits[B], 2.0f, 1e-6f);
    EXPECT_EQ(logits[Dt], 0.0f);
}

TEST(KeytermTrie, IdsOutsideTheRowAreNeverWritten) {
    KeytermTrie trie;
    trie.insert({-1});
    trie.insert({5});
    trie.insert({2});
    std::vector<float> logits(7, 0.0f);  // the row is 5 wide; 5 and 6 lie past it
    trie.boost_logits(logits.data(), 5);
    EXPECT_EQ(logits, (std::vector<float>{0, 0, 2.0f, 0, 0, 0, 0}));
}

TEST(KeytermTrie, InertWithoutTerms) {
    KeytermTrie trie;
    trie.insert({});
    EXPECT_EQ(trie.term_count, 0u);
    trie.advance(3);
    EXPECT_EQ(trie.active, std::vector<int32_t>{0});
    EXPECT_EQ(boosted(trie, 4), std::vector<float>(4, 0.0f));
    trie.boost_logits(nullptr, 4);  // no crash
}

TEST(KeytermTrie, SharedPrefixesShareNodesAndDuplicatesCount) {
    KeytermTrie trie;
    trie.insert({7, 8});
    trie.insert({7, 9});
    trie.insert({7, 8});
    EXPECT_EQ(trie.nodes.size(), 4u);  // root, 7, 8, 9
    EXPECT_EQ(trie.term_count, 3u);
    EXPECT_EQ(trie.max_depth, 2);
    trie.clear();
    EXPECT_EQ(trie.nodes.size(), 1u);
    EXPECT_EQ(trie.term_count, 0u);
}

TEST(KeytermTrie, AMatchThatCannotContinueIsDropped) {
    KeytermTrie trie;
    trie.insert({1, 2});
    trie.reset();
    trie.advance(1);
    EXPECT_EQ(trie.active.size(), 2u);
    trie.advance(5);
    EXPECT_EQ(trie.active, std::vector<int32_t>{0});
}

TEST(KeytermTrie, DepthBoostsFollowTheBoost) {
    KeytermTrie trie;
    trie.insert({1});
    trie.boost = 0.0f;
    EXPECT_EQ(boosted(trie, 3), std::vector<float>(3, 0.0f));
    trie.boost = -1.0f;  // a negative boost lowers the term's tokens
    EXPECT_FLOAT_EQ(boosted(trie, 3)[1], -1.0f);
}

}  // namespace
}  // namespace wexhollow
