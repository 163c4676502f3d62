#pragma once
// Agglomerative clustering: Euclidean distances, centroid linkage, and a cut
// of the tree at a distance threshold.
#include <cstdint>
#include <vector>

namespace wexhollow {

// Condensed distances of n row-major points of d values: pair {i, j}, i < j.
void pairwise_distances(const double* points, int32_t n, int32_t d, std::vector<double>& out);

// Linkage matrix, one row (smaller id, larger id, distance, size) per merge.
void centroid_linkage(const std::vector<double>& distances, int32_t n, std::vector<double>& out);
// The same, working in the given buffer instead of a copy (n^2 / 2 values).
void centroid_linkage(std::vector<double>&& distances, int32_t n, std::vector<double>& out);

// Labels from 1: the largest subtrees whose merges are all within `threshold`.
void flat_clusters(const std::vector<double>& linkage, int32_t n, double threshold, std::vector<int32_t>& out);
void max_cluster_distances(const std::vector<double>& linkage, int32_t n, std::vector<double>& out);
void assign_flat_labels(const std::vector<double>& linkage, int32_t n, const std::vector<double>& largest,
                        double threshold, std::vector<int32_t>& out);

// Renumbers labels 0, 1, ... in ascending order of their values.
void relabel_clusters(const std::vector<int32_t>& labels, std::vector<int32_t>& out);

}  // namespace wexhollow
