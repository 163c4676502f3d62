#pragma once
// Cluster centroids, cosine distances and the per-chunk one-to-one assignment
// of local speakers to clusters.
#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace wexhollow {

struct HungarianResult {
    double cost = 0.0;
    std::vector<int32_t> assignment;  // column of each row, -1 for none
};

// k x d mean of the rows of X per label; a label no row carries gets a zero row.
Eigen::MatrixXd cluster_centroids(const Eigen::MatrixXd& X, const std::vector<int32_t>& labels, int32_t k);

// D(i, j) = 1 - cos(A row i, B row j), norms floored at 1e-12.
Eigen::MatrixXd cosine_distances(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B);

// Distinct clusters for the speakers (rows) of one chunk, maximising the total
// score; -1 for a speaker left over when there are fewer clusters than speakers.
std::vector<int32_t> assign_chunk_speakers(const Eigen::MatrixXd& S);

// Minimum-cost assignment of every row to a distinct column (cols >= rows).
HungarianResult hungarian(const std::vector<std::vector<double>>& cost);

}  // namespace wexhollow
