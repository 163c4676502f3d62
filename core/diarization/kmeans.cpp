/*
 * Clusters the rows of a matrix with Lloyd's k-means from random row starts and keeps the labels
 * of the run with the lowest summed squared distance. One mt19937 stream, seeded once, feeds every
 * run's starts through draw_index, whose output is fixed by this code rather than by a library
 * distribution. The same input and seed therefore give the same labels.
 */
#include "diarization/kmeans.hpp"

#include <limits>
#include <random>
#include <stdexcept>

namespace wexhollow {

namespace {

// Lemire's multiply-and-shift with rejection: the draw is part of the
// contract, since standard libraries' uniform distributions differ.
uint32_t draw_index(std::mt19937& gen, uint32_t n) {
    // n times a 32-bit draw puts the index in the high 32 bits; rejecting low words below 2^32 mod
    // n removes the bias, and t is only needed when low < n, since t < n.
    uint64_t m = static_cast<uint64_t>(gen()) * n;
    auto low = static_cast<uint32_t>(m);
    if (low < n) {
        const uint32_t t = (0u - n) % n;
        while (low < t) {
            m = static_cast<uint64_t>(gen()) * n;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<uint32_t>(m >> 32);
}

double squared_distance(const double* a, const double* b, Eigen::Index d) {
    double s = 0.0;
    for (Eigen::Index t = 0; t < d; ++t) {
        const double diff = a[t] - b[t];
        s += diff * diff;
    }
    return s;
}

}  // namespace

std::vector<int32_t> kmeans(const Eigen::MatrixXd& X, int32_t k, int32_t runs, uint32_t seed) {
    const auto n = static_cast<int32_t>(X.rows());
    const Eigen::Index d = X.cols();
    // With fewer rows than k, each row gets its own label 0 ... n-1, so fewer than k labels exist.
    if (n < k) {
        std::vector<int32_t> own(n);
        for (int32_t i = 0; i < n; ++i) own[i] = i;
        return own;
    }
    if (k < 1) throw std::runtime_error("kmeans: k must be at least 1");

    // The row-major copy makes each point contiguous for row().
    const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> points = X;
    auto row = [&](int32_t i) { return points.data() + i * d; };
    std::mt19937 gen(seed);
    std::vector<int32_t> result(n, 0), labels(n);
    std::vector<double> centroids(static_cast<size_t>(k) * d);
    std::vector<int64_t> counts(k);
    double best_score = std::numeric_limits<double>::infinity();

    for (int32_t run = 0; run < runs; ++run) {
        for (int32_t c = 0; c < k; ++c) {
            // Starts are drawn with replacement, so two centroids can start on the same row.
            const uint32_t i = draw_index(gen, static_cast<uint32_t>(n));
            std::copy(row(static_cast<int32_t>(i)), row(static_cast<int32_t>(i)) + d, centroids.data() + c * d);
        }
        std::fill(labels.begin(), labels.end(), 0);
        for (int pass = 0; pass < 100; ++pass) {
            bool changed = false;
            for (int32_t p = 0; p < n; ++p) {
                double best = 1e300;
                int32_t candidate = 0;
                for (int32_t c = 0; c < k; ++c) {
                    const double dist = squared_distance(row(p), centroids.data() + c * d, d);
                    // Strict < sends ties to the lower centroid index.
                    if (dist < best) {
                        best = dist;
                        candidate = c;
                    }
                }
                if (candidate != labels[p]) {
                    labels[p] = candidate;
                    changed = true;
                }
            }
            std::fill(centroids.begin(), centroids.end(), 0.0);
            std::fill(counts.begin(), counts.end(), 0);
            for (int32_t p = 0; p < n; ++p) {
                double* centroid = centroids.data() + labels[p] * d;
                for (Eigen::Index t = 0; t < d; ++t) centroid[t] += row(p)[t];
                ++counts[labels[p]];
            }
            // A centroid that received no points stays at the origin for the next pass.
            for (int32_t c = 0; c < k; ++c)
                if (counts[c] > 0)
                    for (Eigen::Index t = 0; t < d; ++t) centroids[c * d + t] /= static_cast<double>(counts[c]);
            // A pass with no label change ends the run after its centroids are recomputed;
            // otherwise at most 100 passes run.
            if (!changed) break;
        }
        double inertia = 0.0;
        for (int32_t p = 0; p < n; ++p) inertia += squared_distance(row(p), centroids.data() + labels[p] * d, d);
        // Only a strictly lower inertia replaces the result, so ties keep the earlier run; with
        // runs <= 0 every label stays 0.
        if (inertia < best_score) {
            best_score = inertia;
            result = labels;
        }
    }
    return result;
}

}  // namespace wexhollow
