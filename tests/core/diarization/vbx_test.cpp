// VBx: start responsibilities, iteration counts, the stop test and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "diarization/vbx.hpp"

namespace {

using namespace wexhollow;

// Two groups of 16-D features far apart, labelled by group.
struct Data {
    Eigen::MatrixXd X{8, 16};
    Eigen::VectorXd Phi{16};
    std::vector<int32_t> labels{0, 0, 0, 0, 1, 1, 1, 1};
    Data() {
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 16; ++j) X(i, j) = (i < 4 ? 3.0 : -3.0) + 0.1 * ((i * 7 + j * 3) % 5 - 2);
        // Phi is 4 in the first 8 dimensions and 1 in the last 8.
        for (int j = 0; j < 16; ++j) Phi(j) = j < 8 ? 4.0 : 1.0;
    }
};

TEST(VBx, StartResponsibilities) {
    struct Case {
        std::vector<int32_t> labels;
        double smoothing;
        double own, other;  // the label's column, every other column
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // There is one column per label up to the largest, so {0,2} has an empty column 1. The
    // smoothing 7 values match a softmax of 7 times the one-hot label, with own 1/(1+e^-7) =
    // 0.999089. Smoothing 0 gives uniform rows, and negative or NaN gives hard one-hot rows.
    for (const Case& c : {Case{{0, 1}, 7.0, 0.999089, 0.000911}, Case{{0, 2}, 7.0, 0.998180, 0.000910},
                          Case{{0, 1, 2}, 0.0, 1.0 / 3, 1.0 / 3}, Case{{0, 1}, -1.0, 1.0, 0.0},
                          Case{{0, 1}, nan, 1.0, 0.0}}) {
        const auto n = static_cast<Eigen::Index>(c.labels.size());
        Eigen::MatrixXd gamma;
        Eigen::VectorXd pi;
        int32_t iters = -1;
        double delta = -1;
        // With max_iters 0 the call returns right after the start responsibilities, with iters 0,
        // delta 0 and uniform pi.
        VBx(c.labels, Eigen::MatrixXd::Zero(n, 1), Eigen::VectorXd::Ones(1), 0.07, 0.8, 0, c.smoothing, gamma, pi,
            1e-4, nullptr, nullptr, &iters, &delta);
        EXPECT_EQ(iters, 0);
        EXPECT_EQ(delta, 0.0);
        for (Eigen::Index k = 0; k < pi.size(); ++k) EXPECT_DOUBLE_EQ(pi(k), 1.0 / pi.size());
        for (Eigen::Index i = 0; i < n; ++i)
            for (Eigen::Index k = 0; k < gamma.cols(); ++k) {
                const double want = k == c.labels[i] ? c.own : c.other;
                EXPECT_NEAR(gamma(i, k), want, 5e-7) << "smoothing " << c.smoothing;
            }
    }
}

TEST(VBx, IterationCountsAndStop) {
    const Data d;
    struct Case {
        std::vector<int32_t> labels;
        int32_t max_iters;
        double epsilon;
        int32_t iters;  // -1: anything in 2 ... max_iters
    };
    const std::vector<int32_t> one(8, 0);
    // The cases are: max_iters 1 stops at 1; epsilon -1 never passes the stop test, so all 7 run;
    // one label stops at 2; a negative max_iters runs none.
    for (const Case& c : {Case{d.labels, 1, 1e-4, 1}, Case{d.labels, 7, -1.0, 7}, Case{one, 20, 1e-4, 2},
                          Case{d.labels, 20, 1e-4, -1}, Case{d.labels, -3, 1e-4, 0}}) {
        Eigen::MatrixXd gamma;
        Eigen::VectorXd pi;
        std::vector<Eigen::MatrixXd> gammas;
        std::vector<Eigen::VectorXd> pis;
        int32_t iters = -1;
        double delta = -1;
        VBx(c.labels, d.X, d.Phi, 0.07, 0.8, c.max_iters, 7.0, gamma, pi, c.epsilon, &gammas, &pis, &iters, &delta);
        if (c.iters >= 0) {
            EXPECT_EQ(iters, c.iters) << c.max_iters;
        } else {
            EXPECT_GE(iters, 2);
            EXPECT_LT(delta, 1e-4);
        }
        // gammas and pis gain one entry per iteration, and the last entry equals the returned
        // values.
        ASSERT_EQ(gammas.size(), static_cast<size_t>(iters));
        ASSERT_EQ(pis.size(), static_cast<size_t>(iters));
        if (iters > 0) {
            EXPECT_EQ(gammas.back(), gamma);
            EXPECT_EQ(pis.back(), pi);
        }
        // delta needs two iterations to compare, so fewer than two leaves it at 0.
        if (iters < 2) {
            EXPECT_EQ(delta, 0.0);
        }
        // In every case pi and each row of gamma sum to one.
        EXPECT_NEAR(pi.sum(), 1.0, 1e-12);
        for (Eigen::Index i = 0; i < gamma.rows(); ++i) EXPECT_NEAR(gamma.row(i).sum(), 1.0, 1e-12);
    }
}

TEST(VBx, SingleSpeakerRepeatsItsElboExactly) {
    const Data d;
    Eigen::MatrixXd gamma;
    Eigen::VectorXd pi;
    int32_t iters = 0;
    double delta = -1;
    VBx(std::vector<int32_t>(8, 0), d.X, d.Phi, 0.07, 0.8, 20, 7.0, gamma, pi, 1e-4, nullptr, nullptr, &iters, &delta);
    // With one speaker the second iteration repeats the first exactly, so delta 0 ends the loop at
    // 2 and every responsibility is exactly 1.
    EXPECT_EQ(iters, 2);
    EXPECT_EQ(delta, 0.0);
    EXPECT_EQ(pi(0), 1.0);
    EXPECT_TRUE((gamma.array() == 1.0).all());
}

TEST(VBx, SeparatesTwoGroups) {
    const Data d;
    Eigen::MatrixXd gamma;
    Eigen::VectorXd pi;
    VBx(d.labels, d.X, d.Phi, 0.07, 0.8, 20, 7.0, gamma, pi, 1e-4);
    ASSERT_EQ(gamma.cols(), 2);
    for (int i = 0; i < 8; ++i) EXPECT_GT(gamma(i, d.labels[i]), 0.99) << i;
    // Two groups of four rows give each speaker a weight of 0.5.
    EXPECT_NEAR(pi(0), 0.5, 1e-6);
}

TEST(VBx, Errors) {
    const Data d;
    struct Case {
        Eigen::Index phi, labels;
        const char* message;
    };
    // A Phi of 15 or 17 against 16 feature columns, and 7 labels against 8 rows, are refused
    // before gamma or pi is written.
    for (const Case& c : {Case{15, 7, "Phi dimension mismatch"}, Case{17, 8, "Phi dimension mismatch"},
                          Case{16, 7, "ahc_init length mismatch"}}) {
        Eigen::MatrixXd gamma = Eigen::MatrixXd::Constant(1, 1, 9.0);
        Eigen::VectorXd pi = Eigen::VectorXd::Constant(1, 9.0);
        const std::vector<int32_t> labels(d.labels.begin(), d.labels.begin() + c.labels);
        try {
            VBx(labels, d.X, Eigen::VectorXd::Ones(c.phi), 0.07, 0.8, 20, 7.0, gamma, pi, 1e-4);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(gamma(0, 0), 9.0);  // untouched
        EXPECT_EQ(pi(0), 9.0);
    }
    Eigen::MatrixXd gamma;
    Eigen::VectorXd pi;
    // A negative label is refused as well.
    EXPECT_THROW(VBx({0, -1, 0, 0, 0, 0, 0, 0}, d.X, d.Phi, 0.07, 0.8, 20, 7.0, gamma, pi, 1e-4), std::runtime_error);
}

}  // namespace
