// Centroids, cosine distances, the per-chunk assignment and the Hungarian method.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "diarization/assignment.hpp"

namespace {

using namespace wexhollow;

// Builds a matrix from nested lists, taking the column count from the first row.
Eigen::MatrixXd rows(std::initializer_list<std::initializer_list<double>> values) {
    Eigen::MatrixXd M(static_cast<Eigen::Index>(values.size()), static_cast<Eigen::Index>(values.begin()->size()));
    Eigen::Index i = 0;
    for (const auto& row : values) {
        Eigen::Index j = 0;
        for (double v : row) M(i, j++) = v;
        ++i;
    }
    return M;
}

// Each centroid is the mean of its label's rows, for example (0,0) and (2,2) giving (1,1). A label
// with no rows gives zeros, and a label at or above the count throws.
TEST(Centroids, MeanPerLabelAndZeroForEmpty) {
    EXPECT_EQ(cluster_centroids(rows({{0, 0}, {2, 2}, {4, 0}}), {0, 0, 1}, 2), rows({{1, 1}, {4, 0}}));
    EXPECT_EQ(cluster_centroids(rows({{0, 0}, {2, 2}}), {2, 2}, 3), rows({{0, 0}, {0, 0}, {1, 1}}));
    EXPECT_THROW(cluster_centroids(rows({{0, 0}}), {3}, 2), std::runtime_error);
}

// Distance is 1 minus the cosine, from 0 for the same direction to 2 for opposite ones; a zero
// vector is 1 from anything, even another zero vector.
TEST(CosineDistances, Values) {
    EXPECT_EQ(cosine_distances(rows({{1, 0}}), rows({{3, 0}, {0, 2}, {-1, 0}})), rows({{0, 1, 2}}));
    EXPECT_EQ(cosine_distances(rows({{0, 0}}), rows({{3, 0}, {0, 0}})), rows({{1, 1}}));
}

// Rows are speakers and columns are clusters, and the matching maximises the total score. In the
// first case greedy gives 0.9 + 0.1 = 1.0 but the best is 0.8 + 0.85 = 1.65, and a speaker left
// without a cluster gets -1.
TEST(AssignChunkSpeakers, Cases) {
    struct Case {
        const char* name;
        Eigen::MatrixXd scores;
        std::vector<int32_t> labels;
    };
    const std::vector<Case> cases = {
        {"best total, not greedy", rows({{0.9, 0.8}, {0.85, 0.1}}), {1, 0}},
        {"three speakers, two clusters", rows({{2.0, 1.0}, {1.9, 1.2}, {1.0, 1.8}}), {0, -1, 1}},
        {"two speakers, four clusters", rows({{1.0, 1.5, 1.9, 1.0}, {1.0, 1.2, 1.95, 1.1}}), {1, 2}},
        {"one of each", rows({{0.3}}), {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(assign_chunk_speakers(c.scores), c.labels) << c.name;
}

// Minimises the total cost with one column per row. In the 3×3 case 1 + 2 + 2 = 5; ties keep the
// lowest column, and no rows gives zero cost.
TEST(Hungarian, Cases) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> cost;
        std::vector<int32_t> assignment;
        double total;
    };
    const std::vector<Case> cases = {
        {"one by one", {{2.5}}, {0}, 2.5},
        {"three by three", {{4, 1, 3}, {2, 0, 5}, {3, 2, 2}}, {1, 0, 2}, 5},
        {"wide", {{5, 1, 9}, {1, 6, 9}}, {1, 0}, 2},
        {"ties keep the lowest column", {{1, 1, 1}}, {0}, 1},
        {"no rows", {}, {}, 0},
    };
    for (const Case& c : cases) {
        const HungarianResult r = hungarian(c.cost);
        EXPECT_EQ(r.assignment, c.assignment) << c.name;
        EXPECT_DOUBLE_EQ(r.cost, c.total) << c.name;
    }
}

// Each refusal carries an exact message: more rows than columns, rows of unequal length, or costs
// that are not finite.
TEST(Hungarian, Errors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<std::vector<double>> cost;
        const char* message;
    };
    for (const Case& c : {Case{{{1}, {2}}, "hungarian: need cols >= rows"},
                          Case{{{1, 2}, {3}}, "hungarian: rows differ in length"},
                          Case{{{nan, nan}}, "hungarian: the costs must be finite"}}) {
        try {
            hungarian(c.cost);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
