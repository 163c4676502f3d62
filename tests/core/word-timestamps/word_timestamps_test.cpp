#include "word-timestamps/word_timestamps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace wexhollow {
namespace {

// A headerless vocabulary: <s> </s> <x>, then marked and unmarked pieces.
BinTokenizer test_tokenizer() {
    const std::vector<std::string> tokens = {"<s>", "</s>", "<x>", "\xE2\x96\x81one", "\xE2\x96\x81two", "ty",
                                             "\xE2\x96\x81three", " "};
    std::string bytes;
    for (const std::string& t : tokens) bytes += static_cast<char>(t.size()) + t;
    return BinTokenizer(bytes.data(), bytes.size(), "\xE2\x96\x81", TokenizerEncoding::LongestMatch);
}

// One map whose token k peaks at frame peaks[k].
std::vector<float> peaked(const std::vector<int>& peaks, int frames) {
    std::vector<float> w(peaks.size() * static_cast<size_t>(frames), 0.0f);
    for (size_t k = 0; k < peaks.size(); ++k) w[k * static_cast<size_t>(frames) + static_cast<size_t>(peaks[k])] = 1.0f;
    return w;
}

TEST(MedianFilterRows, Rows) {
    struct Case {
        std::vector<float> row;
        int width;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{1, 9, 2, 8, 3, 7, 4}, 1, {1, 9, 2, 8, 3, 7, 4}},  // below 2: untouched
        {{0, 0, 0, 10, 0, 0, 0}, 3, {0, 0, 0, 0, 0, 0, 0}},
        {{5, 1, 4}, 2, {1, 4, 1}},  // even width raised to 3; mirrored edges
        {{3, 1, 2, 5, 4}, 7, {2, 2, 3, 3, 2}},
    };
    for (const Case& c : cases) {
        std::vector<float> row = c.row;
        median_filter_rows(row.data(), 1, 1, static_cast<int32_t>(row.size()), c.width);
        EXPECT_EQ(row, c.expected) << "width " << c.width;
    }
}

TEST(DtwPath, TiesGoDiagonalThenUp) {
    const std::vector<float> zeros(6, 0.0f);
    const DtwPath square = dtw_path(zeros.data(), 2, 2);
    EXPECT_EQ(square.rows, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(square.columns, (std::vector<int32_t>{0, 1}));
    const DtwPath tall = dtw_path(zeros.data(), 3, 2);
    EXPECT_EQ(tall.rows, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(tall.columns, (std::vector<int32_t>{0, 0, 1}));
}

TEST(DtwPath, NanCostsStayInsideTheTables) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> costs(12, nan);
    const DtwPath path = dtw_path(costs.data(), 3, 4);
    ASSERT_FALSE(path.rows.empty());
    EXPECT_EQ(path.rows.front(), 0);
    EXPECT_EQ(path.columns.front(), 0);
    EXPECT_EQ(path.rows.back(), 2);
    EXPECT_EQ(path.columns.back(), 3);
    for (size_t i = 0; i < path.rows.size(); ++i) {
        EXPECT_GE(path.rows[i], 0);
        EXPECT_LT(path.rows[i], 3);
        EXPECT_GE(path.columns[i], 0);
        EXPECT_LT(path.columns[i], 4);
    }
}

TEST(WordTimestamps, ConstantRowsNormaliseWithoutDividingByZero) {
    // A zero row becomes zeros (deviation 1e-10); 0.1 over 7 frames keeps a
    // tiny deviation from its rounded sum, each value becoming about +-1 or 0.
    const BinTokenizer tok = test_tokenizer();
    for (float value : {0.0f, 0.1f}) {
        const std::vector<float> w(7, value);
        const auto words = word_timestamps_from_attention(w.data(), 1, 1, 1, 7, {0, 3, 1}, 0.1f, tok);
        ASSERT_EQ(words.size(), 1u) << value;
        EXPECT_TRUE(std::isfinite(words[0].start) && std::isfinite(words[0].end));
    }
}

TEST(WordTimestamps, OneTokenSpansEveryFrame) {
    const BinTokenizer tok = test_tokenizer();
    const std::vector<float> w = peaked({2}, 5);
    const auto words = word_timestamps_from_attention(w.data(), 1, 1, 1, 5, {0, 3, 1}, 0.02f, tok);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "one");
    EXPECT_FLOAT_EQ(words[0].start, 0.0f);
    EXPECT_FLOAT_EQ(words[0].end, 0.1f);
    EXPECT_FLOAT_EQ(words[0].confidence, 1.0f);
}

TEST(WordTimestamps, WordsFollowTheMarkersAndThePath) {
    // "one two" + "ty" (no marker) + "three": three words over 9 frames.
    const BinTokenizer tok = test_tokenizer();
    const std::vector<float> w = peaked({0, 3, 5, 8}, 9);
    const auto words = word_timestamps_from_attention(w.data(), 1, 1, 4, 9, {0, 3, 4, 5, 6, 1}, 0.1f, tok);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "one");
    EXPECT_EQ(words[1].text, "twoty");
    EXPECT_EQ(words[2].text, "three");
    for (size_t i = 1; i < words.size(); ++i) EXPECT_LE(words[i - 1].end, words[i].start + 1e-6f);
    EXPECT_FLOAT_EQ(words[0].start, 0.0f);
    EXPECT_FLOAT_EQ(words[2].end, 0.9f);
}

TEST(WordTimestamps, DroppedAndEmptyCases) {
    const BinTokenizer tok = test_tokenizer();
    const std::vector<float> w = peaked({0, 1}, 3);
    // Special pieces only: the word decodes to nothing and is dropped.
    EXPECT_TRUE(word_timestamps_from_attention(w.data(), 1, 1, 2, 3, {0, 2, 2, 1}, 0.1f, tok).empty());
    // A word of white space alone is kept as it is.
    const auto blank = word_timestamps_from_attention(w.data(), 1, 1, 2, 3, {0, 3, 7, 1}, 0.1f, tok);
    EXPECT_EQ(blank.size(), 1u);
    EXPECT_TRUE(word_timestamps_from_attention(nullptr, 1, 1, 2, 3, {0, 3, 1}, 0.1f, tok).empty());
    EXPECT_TRUE(word_timestamps_from_attention(w.data(), 1, 1, 0, 3, {0, 3, 1}, 0.1f, tok).empty());
    EXPECT_TRUE(word_timestamps_from_attention(w.data(), 0, 1, 2, 3, {0, 3, 1}, 0.1f, tok).empty());
    EXPECT_TRUE(word_timestamps_from_attention(w.data(), 1, 1, 2, 3, {0, 1}, 0.1f, tok).empty());
    // More kept ids than rows: the word past the rows gets 0 and 0, which the
    // overlap rule then moves to meet the word before it.
    const auto past = word_timestamps_from_attention(w.data(), 1, 1, 1, 3, {0, 3, 4, 1}, 0.1f, tok);
    ASSERT_EQ(past.size(), 2u);
    EXPECT_FLOAT_EQ(past[0].end, 0.15f);
    EXPECT_FLOAT_EQ(past[1].start, 0.15f);
    EXPECT_FLOAT_EQ(past[1].end, 0.0f);
}

TEST(WordTimestamps, OverlapsMeetAtTheirMean) {
    // Frames of 0.04 s: word one on 0..11 ([0.00, 0.48]), word two on 10..19
    // ([0.40, 0.80]) through a path that lets them share frames 10 and 11.
    const BinTokenizer tok = test_tokenizer();
    const int F = 20;
    std::vector<float> w(2 * F, 0.0f);
    for (int f = 0; f < F; ++f) {
        w[static_cast<size_t>(f)] = f <= 11 ? 1.0f : 0.0f;
        w[static_cast<size_t>(F + f)] = f >= 10 ? 1.0f : 0.0f;
    }
    const auto words = word_timestamps_from_attention(w.data(), 1, 1, 2, F, {0, 3, 4, 1}, 0.04f, tok);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[0].end, words[1].start, 1e-6f);
    EXPECT_GT(words[0].end, 0.0f);
}

TEST(ResolveWordOverlaps, OverlappingWordsMeetAtTheMean) {
    std::vector<TranscriberWord> words = {{"a", 0.00f, 0.48f, 1.0f}, {"b", 0.40f, 0.80f, 1.0f},
                                          {"c", 0.90f, 1.00f, 1.0f}};
    resolve_word_overlaps(words);
    EXPECT_FLOAT_EQ(words[0].start, 0.00f);
    EXPECT_FLOAT_EQ(words[0].end, 0.44f);
    EXPECT_FLOAT_EQ(words[1].start, 0.44f);
    EXPECT_FLOAT_EQ(words[1].end, 0.80f);
    EXPECT_FLOAT_EQ(words[2].start, 0.90f);  // no overlap: unchanged
}

}  // namespace
}  // namespace wexhollow
