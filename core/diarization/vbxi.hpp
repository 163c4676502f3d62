#pragma once
// The diarization engine's clustering step: which global speaker each local
// speaker of each chunk is.
#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "diarization/clustering_config.hpp"
#include "diarization/plda.hpp"

namespace wexhollow {

// Cluster ids are signed 8-bit, so at most 128 clusters (ids 0 ... 127).
inline constexpr int32_t kMaxSpeakerClusters = 128;
// The agglomerative start keeps all pairwise distances: 10000 training
// embeddings (some 90 minutes of conversation in one clustering) take about
// half a gigabyte and a few seconds; beyond that a clustering is refused.
inline constexpr int32_t kMaxTrainingEmbeddings = 10000;

// The embeddings of local speakers who talk alone in at least min_active_ratio
// of their chunk's frames and whose embedding is finite, chunk-major.
void select_training_embeddings(int32_t C, int32_t F, int32_t S, int32_t D, const float* embeddings,
                                const float* segmentations, double min_active_ratio,
                                std::vector<int32_t>& chunk_list, std::vector<int32_t>& speaker_list,
                                Eigen::MatrixXd& X);

// embeddings: C x S x D, NaN rows for silent local speakers; segmentations:
// C x F x S activities. hard_clusters gets C x S ids, -2 for a silent or
// unassigned local speaker.
void vbxi(const PldaModel& plda, const ClusteringConfig& clustering, int32_t C, int32_t F, int32_t S, int32_t D,
          const float* embeddings, const float* segmentations, std::vector<int8_t>& hard_clusters);

}  // namespace wexhollow
