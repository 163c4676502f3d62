// X-vector transform and PLDA set-up on synthetic tables of the full shapes,
// checked against the fixture's independent numpy computation.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "diarization/plda.hpp"
#include "support/build_folders.h"

namespace {

using namespace wexhollow;

// Reads exactly count raw values of T from the fixture folder's plda directory. A file that is
// short or long records a failure but does not stop the test. The vector still comes back at full
// size, with zeros past whatever was read.
template <typename T>
std::vector<T> read_table(const std::string& name, size_t count) {
    const std::string path = std::string(build_fixtures_dir()) + "/plda/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<T> values(count);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(T)));
    EXPECT_EQ(static_cast<size_t>(in.gcount()), count * sizeof(T)) << path;
    // Peeking at end-of-file confirms that no bytes follow the expected count.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << path << " is longer than expected";
    return values;
}

// Members initialise in declaration order, so reference is built only after tr and signs have been
// read.
struct Tables {
    std::vector<double> mean1 = read_table<double>("mean1.f64", 256);
    std::vector<float> mean2 = read_table<float>("mean2.f32", 128);
    std::vector<float> lda = read_table<float>("lda.f32", 256 * 128);
    std::vector<double> mu = read_table<double>("mu.f64", 128);
    std::vector<double> tr = read_table<double>("tr.f64", 128 * 128);
    std::vector<double> psi = read_table<double>("psi.f64", 128);
    std::vector<double> signs = read_table<double>("sign_reference.f64", 128);
    EigenvectorSignReference reference = make_sign_reference(tr.data(), 128, signs.data());

    // Calls vbx_setup with 256 inputs and 128 outputs on the shared tables. lda_dim sets how many
    // eigenvalues are kept, and other_tr replaces the tr table. with_reference=false passes no
    // sign reference.
    PldaModel setup(int32_t lda_dim = 128, const std::vector<double>* other_tr = nullptr,
                    bool with_reference = true) const {
        PldaModel model;
        vbx_setup(model, mean1.data(), 256, mean2.data(), 128, lda.data(), 256, 128, mu.data(), 128,
                  (other_tr ? *other_tr : tr).data(), 128, psi.data(), 128, lda_dim,
                  with_reference ? &reference : nullptr);
        return model;
    }
};

// The function-local static reads the tables on first use and shares them with every test. A read
// failure is therefore reported in whichever test triggered it.
const Tables& tables() {
    static const Tables t;
    return t;
}

TEST(Plda, SetupReproducesTheTablesWithTheReferenceSigns) {
    const Tables& t = tables();
    const PldaModel model = t.setup();
    const auto expected_tr = read_table<double>("expected_plda_tr.f64", 128 * 128);
    const auto expected_psi = read_table<double>("expected_plda_psi.f64", 128);
    ASSERT_EQ(model.plda_tr.rows(), 128);
    ASSERT_EQ(model.plda_tr.cols(), 128);
    ASSERT_EQ(model.plda_psi.size(), 128);
    int negated = 0;
    for (int k = 0; k < 128; ++k) {
        // The tolerance is relative to each psi entry, so large and small eigenvalues are held to
        // the same precision.
        EXPECT_NEAR(model.plda_psi(k), t.psi[k], 1e-9 * t.psi[k]) << k;
        EXPECT_NEAR(model.plda_psi(k), expected_psi[k], 1e-9 * t.psi[k]) << k;
        // The first element carries the sign of reference entry 127 - k ...
        EXPECT_GT(model.plda_tr(k, 0) * t.signs[127 - k], 0) << k;
        // ... and the row is the table's row or its negation.
        const double sign = model.plda_tr(k, 0) * t.tr[k * 128] > 0 ? 1.0 : -1.0;
        // negated counts the rows that come back flipped relative to the tr table.
        negated += sign < 0;
        for (int j = 0; j < 128; ++j) {
            ASSERT_NEAR(model.plda_tr(k, j), sign * t.tr[k * 128 + j], 1e-8) << k << "," << j;
            ASSERT_NEAR(model.plda_tr(k, j), expected_tr[k * 128 + j], 1e-8) << k << "," << j;
        }
    }
    // The test requires some rows flipped and some kept. This shows the reference changed signs
    // row by row, rather than returning the table untouched or entirely negated.
    EXPECT_GT(negated, 0);
    EXPECT_LT(negated, 128);
}

TEST(Plda, AnotherTrKeepsTheSolversSigns) {
    const Tables& t = tables();
    const PldaModel free_signs = t.setup(128, nullptr, false);
    std::vector<double> sum_moved = t.tr, norm_moved = t.tr;
    sum_moved[0] += 2e-6;
    // Same sum, norm moved by far more than 1e-6.
    const double step = t.tr[0] > t.tr[1] ? 0.01 : -0.01;
    norm_moved[0] += step;
    norm_moved[1] -= step;
    // This guards the premise: if the norm barely moved, the case would not test a norm mismatch.
    ASSERT_GT(Eigen::Map<const Eigen::VectorXd>(norm_moved.data(), 128 * 128).norm() - t.reference.tr_norm, 1e-5);
    for (const std::vector<double>* other : {&sum_moved, &norm_moved}) {
        const PldaModel model = t.setup(128, other);
        const PldaModel model_free = t.setup(128, other, false);
        // The test expects neither altered table to match the reference. Alignment is then
        // skipped, so setting up with and without the reference gives identical matrices.
        EXPECT_EQ(model.plda_tr, model_free.plda_tr);
    }
    // Only a square eigenvector matrix of the reference's size is aligned.
    const Eigen::MatrixXd T = Eigen::Map<const RowMajorMatrixXd>(t.tr.data(), 128, 128);
    // A 127x127 matrix does not have the reference's 128 size.
    Eigen::MatrixXd V = -Eigen::MatrixXd::Ones(127, 127);
    align_eigenvector_signs(T, V, t.reference);
    // Every entry still being -1 shows that no column was negated.
    EXPECT_TRUE((V.array() == -1.0).all());
    // The reference flips some of the solver's columns on the real table.
    EXPECT_NE(free_signs.plda_tr, t.setup().plda_tr);
}

TEST(Plda, FeaturesMatchTheIndependentComputation) {
    const Tables& t = tables();
    const PldaModel model = t.setup();
    const auto samples = read_table<double>("sample_embeddings.f64", 8 * 256);
    const auto expected = read_table<double>("expected_features.f64", 8 * 128);
    const Eigen::MatrixXd X = Eigen::Map<const RowMajorMatrixXd>(samples.data(), 8, 256);
    // Eight rows of 256 map to eight rows of 128 PLDA features. These are compared entry by entry
    // with the fixture's independent computation.
    const Eigen::MatrixXd Z = plda_features(model, X);
    ASSERT_EQ(Z.rows(), 8);
    ASSERT_EQ(Z.cols(), 128);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 128; ++k) EXPECT_NEAR(Z(i, k), expected[i * 128 + k], 1e-8) << i << "," << k;

    const Eigen::MatrixXd Y = xvec_tf(model, X);
    // Each transformed row ends with length sqrt(128), the square root of the output width.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(Y.row(i).norm(), std::sqrt(128.0), 1e-12);
}

TEST(Plda, LdaDimensionCutsFeaturesAndEigenvalues) {
    const Tables& t = tables();
    const Eigen::MatrixXd X = Eigen::MatrixXd::Ones(2, 256);
    const Eigen::MatrixXd full = plda_features(t.setup(128), X);
    struct Case { int32_t lda_dim; Eigen::Index width; };
    // An lda_dim of 200 is cut to the 128 available dimensions, and 1 keeps a single column.
    // plda_tr keeps all 128 rows whatever lda_dim is, so only psi and the features shrink.
    for (const Case& c : {Case{128, 128}, Case{64, 64}, Case{200, 128}, Case{1, 1}}) {
        const PldaModel model = t.setup(c.lda_dim);
        EXPECT_EQ(model.plda_psi.size(), c.width) << c.lda_dim;
        EXPECT_EQ(model.plda_tr.rows(), 128) << c.lda_dim;
        const Eigen::MatrixXd Z = plda_features(model, X);
        EXPECT_EQ(Z.cols(), c.width) << c.lda_dim;
        // The cut features equal the leading columns of the full ones, so lda_dim keeps the first
        // dimensions in order.
        EXPECT_EQ(Z, full.leftCols(c.width)) << c.lda_dim;
    }
}

TEST(Plda, EdgeRowsAndShapes) {
    const Tables& t = tables();
    const PldaModel model = t.setup();
    // A row equal to mean1 ends as -mean2 scaled to length sqrt(128).
    Eigen::MatrixXd X(1, 256);
    for (int j = 0; j < 256; ++j) X(0, j) = t.mean1[j];
    const Eigen::MatrixXd Y = xvec_tf(model, X);
    // scale brings -mean2 to length sqrt(128), the length every output row has.
    const double scale = std::sqrt(128.0) / model.mean2.norm();
    for (int k = 0; k < 128; ++k) EXPECT_NEAR(Y(0, k), -model.mean2(k) * scale, 1e-12);

    // An input with no rows still reports the output width: 128 from xvec_tf, and 64 from
    // plda_features at lda_dim 64.
    EXPECT_EQ(xvec_tf(model, Eigen::MatrixXd(0, 256)).cols(), 128);
    EXPECT_EQ(plda_features(t.setup(64), Eigen::MatrixXd(0, 256)).cols(), 64);
    // Widths one below and one above 256 are both refused with the same message.
    for (int width : {255, 257}) {
        try {
            xvec_tf(model, Eigen::MatrixXd::Zero(1, width));
            ADD_FAILURE() << width;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "embedding dimension mismatch for xvec_tf");
        }
    }
}

TEST(Plda, ZeroPsiIsClampedAndMismatchedTablesRefused) {
    // A 2-dimensional PLDA with tr = I: the eigenvalues are psi, the zero one
    // standing in as 1e-12 rather than a division by zero.
    const double mean1[3] = {0, 0, 0}, mu[2] = {0, 0}, tr[4] = {1, 0, 0, 1}, psi[2] = {3.0, 0.0};
    const float mean2[2] = {0, 0}, lda[6] = {1, 0, 0, 1, 0, 0};
    PldaModel model;
    // An lda_dim of 128 exceeds the two dimensions here, so both eigenvalues are kept, as the size
    // check confirms.
    vbx_setup(model, mean1, 3, mean2, 2, lda, 3, 2, mu, 2, tr, 2, psi, 2, 128);
    ASSERT_EQ(model.plda_psi.size(), 2);
    EXPECT_NEAR(model.plda_psi(0), 3.0, 1e-12);
    EXPECT_NEAR(model.plda_psi(1), 1e-12, 1e-20);
    // A psi of length 1 against a 2x2 tr is refused with runtime_error.
    EXPECT_THROW(vbx_setup(model, mean1, 3, mean2, 2, lda, 3, 2, mu, 2, tr, 2, psi, 1, 128), std::runtime_error);
}

TEST(Plda, L2NormalizeRows) {
    Eigen::MatrixXd M(3, 2);
    M << 3, 4, 0, 0, 1e-13, 0;
    l2_normalize_rows(M);
    EXPECT_DOUBLE_EQ(M(0, 0), 0.6);
    EXPECT_DOUBLE_EQ(M(0, 1), 0.8);
    // A zero row stays zero instead of being divided by its zero norm.
    EXPECT_EQ(M(1, 0), 0.0);
    EXPECT_EQ(M(2, 0), 1e-13);  // at or below 1e-12: left alone
}

}  // namespace
