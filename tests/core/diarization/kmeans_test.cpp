// k-means: the worked examples with seed 42 and the degenerate inputs.
#include <gtest/gtest.h>

#include <vector>

#include "diarization/kmeans.hpp"

namespace {

using namespace wexhollow;

Eigen::MatrixXd column(const std::vector<double>& values) {
    Eigen::MatrixXd X(static_cast<Eigen::Index>(values.size()), 1);
    for (size_t i = 0; i < values.size(); ++i) X(static_cast<Eigen::Index>(i), 0) = values[i];
    return X;
}

TEST(KMeans, Cases) {
    struct Case {
        const char* name;
        Eigen::MatrixXd X;
        int32_t k, runs;
        std::vector<int32_t> labels;
    };
    const std::vector<Case> cases = {
        // Runs from rows (2, 4), (5, 1), (4, 4): the equal inertia of run 2 does not replace run 1.
        {"two groups", column({0, 1, 2, 10, 11, 12}), 2, 3, {0, 0, 0, 1, 1, 1}},
        // Run 2 starts from rows (1, 7, 7): cluster 2 goes empty, becomes 0 and takes rows 0 to 2.
        {"three groups", column({0, 1, 2, 10, 11, 12, 20, 21, 22, 23}), 3, 3, {2, 2, 2, 0, 0, 0, 1, 1, 1, 1}},
        {"fewer rows than clusters", column({5, 6}), 3, 3, {0, 1}},
        {"empty", Eigen::MatrixXd(0, 4), 2, 3, {}},
        {"no runs", column({0, 1, 2}), 2, 0, {0, 0, 0}},
        {"no columns", Eigen::MatrixXd(4, 0), 2, 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(kmeans(c.X, c.k, c.runs, 42), c.labels) << c.name;
}

TEST(KMeans, SameSeedSameLabels) {
    Eigen::MatrixXd X = Eigen::MatrixXd::Random(40, 3);
    EXPECT_EQ(kmeans(X, 4, 3, 7), kmeans(X, 4, 3, 7));
    EXPECT_THROW(kmeans(X, 0, 3, 42), std::runtime_error);
}

}  // namespace
