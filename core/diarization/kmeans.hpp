#pragma once
// Deterministic k-means for forcing a required number of speakers.
#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace wexhollow {

// Labels 0 ... k-1 of the rows of X, best of `runs` runs seeded once from `seed`.
std::vector<int32_t> kmeans(const Eigen::MatrixXd& X, int32_t k, int32_t runs, uint32_t seed);

}  // namespace wexhollow
