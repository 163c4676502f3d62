/*
 * Computes per-cluster mean vectors and cosine distances between two sets of rows, and matches
 * each chunk's local speakers to distinct clusters. assign_chunk_speakers turns a score matrix
 * into a square cost matrix and passes it to hungarian, which adds one row at a time along
 * shortest augmenting paths while it keeps dual potentials. The functions share no state. Each one
 * throws on input it cannot use rather than guess.
 */
#include "diarization/assignment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace wexhollow {

// Adds each row of X into its label's row of C and counts it, then divides by the count. Labels
// past the first n are ignored, but fewer than n throws. Example: rows (1,0) and (3,2), both
// labelled 0, give centroid (2,1).
Eigen::MatrixXd cluster_centroids(const Eigen::MatrixXd& X, const std::vector<int32_t>& labels, int32_t k) {
    const Eigen::Index n = X.rows();
    if (static_cast<Eigen::Index>(labels.size()) < n) throw std::runtime_error("cluster_centroids: too few labels");
    Eigen::MatrixXd C = Eigen::MatrixXd::Zero(std::max(k, 0), X.cols());
    std::vector<int64_t> count(std::max(k, 0), 0);
    for (Eigen::Index i = 0; i < n; ++i) {
        const int32_t label = labels[i];
        // When k is zero or negative, every label is out of range, so any row throws.
        if (label < 0 || label >= k) throw std::runtime_error("cluster_centroids: label out of range");
        C.row(label) += X.row(i);
        ++count[label];
    }
    for (int32_t c = 0; c < k; ++c)
        if (count[c] > 0) C.row(c) /= static_cast<double>(count[c]);
    return C;
}

Eigen::MatrixXd cosine_distances(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B) {
    if (A.cols() != B.cols()) throw std::runtime_error("cosine_distances: the matrices differ in width");
    const Eigen::Index n = A.rows(), m = B.rows(), d = B.cols();
    // Row-major copies: every sum below runs along a row.
    const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> a_rows = A, b_rows = B;
    auto floored_norm = [d](const double* row) {
        double s = 0.0;
        for (Eigen::Index t = 0; t < d; ++t) s += row[t] * row[t];
        // The floor keeps a zero row from dividing by zero: its dot product is 0, so its distance
        // to every row is exactly 1.
        return std::max(1e-12, std::sqrt(s));
    };
    std::vector<double> b_norm(m);
    for (Eigen::Index j = 0; j < m; ++j) b_norm[j] = floored_norm(b_rows.data() + j * d);
    Eigen::MatrixXd D(n, m);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double* a = a_rows.data() + i * d;
        const double a_norm = floored_norm(a);
        for (Eigen::Index j = 0; j < m; ++j) {
            const double* b = b_rows.data() + j * d;
            double dot = 0.0;
            for (Eigen::Index t = 0; t < d; ++t) dot += a[t] * b[t];
            // Example: a = (1,0) and b = (1,1) give dot 1 and norms 1 and √2, so D = 1 - 0.707 =
            // 0.293.
            D(i, j) = 1.0 - dot / (b_norm[j] * a_norm);
        }
    }
    return D;
}

// Maximising the total score is done as minimising top - S(i, j), which keeps every real cost at
// zero or above.
std::vector<int32_t> assign_chunk_speakers(const Eigen::MatrixXd& S) {
    const auto r = static_cast<int32_t>(S.rows()), c = static_cast<int32_t>(S.cols());
    if (r == 0) return {};
    const double top = S.maxCoeff();
    // The matrix is padded to square so that hungarian's cols >= rows holds whichever side is
    // larger. Padded cells cost top + 1. Example: 3 speakers and 2 clusters give size 3, and the
    // speaker matched to padded column 2 keeps -1.
    const int32_t size = std::max(r, c);
    std::vector<std::vector<double>> cost(size, std::vector<double>(size, top + 1.0));
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) cost[i][j] = top - S(i, j);
    const HungarianResult solved = hungarian(cost);
    std::vector<int32_t> labels(r, -1);
    for (int32_t i = 0; i < r; ++i) {
        const int32_t j = solved.assignment[i];
        if (j >= 0 && j < c) labels[i] = j;
    }
    return labels;
}

// Rows and columns are 1-based inside. Column 0 is a virtual column that holds the row being
// added. u and v are the dual potentials, p[j] is the row matched to column j, way[j] is the
// previous column on the shortest path, and minv[j] is the least reduced cost that reaches j.
HungarianResult hungarian(const std::vector<std::vector<double>>& cost) {
    HungarianResult result;
    const auto n = static_cast<int32_t>(cost.size());
    if (n == 0) return result;
    const auto m = static_cast<int32_t>(cost[0].size());
    // No rows returns cost 0 and an empty assignment. A shape that is not rectangular, or one with
    // more rows than columns, throws.
    if (m < n) throw std::runtime_error("hungarian: need cols >= rows");
    for (const auto& row : cost)
        if (static_cast<int32_t>(row.size()) != m) throw std::runtime_error("hungarian: rows differ in length");

    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> u(n + 1, 0.0), v(m + 1, 0.0), minv(m + 1);
    std::vector<int32_t> p(m + 1, 0), way(m + 1, 0);
    std::vector<char> used(m + 1);
    for (int32_t i = 1; i <= n; ++i) {
        p[0] = i;
        int32_t j0 = 0;
        std::fill(minv.begin(), minv.end(), inf);
        std::fill(used.begin(), used.end(), 0);
        do {
            used[j0] = 1;
            const int32_t i0 = p[j0];
            double delta = inf;
            int32_t j1 = 0;
            const std::vector<double>& row = cost[i0 - 1];
            for (int32_t j = 1; j <= m; ++j) {
                if (used[j]) continue;
                const double cur = row[j - 1] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            // With an infinite or NaN cost no column is reachable and the
            // search would spin for ever.
            if (j1 == 0) throw std::runtime_error("hungarian: the costs must be finite");
            // Moving the potentials by delta keeps the reduced cost of every tree edge at zero and
            // every other reduced cost at zero or above. Only then is the next column's distance
            // correct.
            for (int32_t j = 0; j <= m; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // Walks back along way and shifts each match one column, so the new row ends up matched
        // and every earlier row stays matched.
        do {
            const int32_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    result.assignment.assign(n, -1);
    for (int32_t j = 1; j <= m; ++j)
        if (p[j] != 0) result.assignment[p[j] - 1] = j - 1;
    // The virtual column's potential collects every delta, so its negation equals the total cost
    // of the optimal assignment.
    result.cost = -v[0];
    return result;
}

}  // namespace wexhollow
