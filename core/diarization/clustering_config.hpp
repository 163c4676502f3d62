#pragma once
// The parameters the diarization engine hands to its speaker clustering.
#include <cstdint>

namespace wexhollow {

struct ClusteringConfig {
    double threshold = 0.6;         // distance at which the agglomerative tree is cut
    double Fa = 0.07;               // VBx statistics scale
    double Fb = 0.8;                // VBx speaker regularisation
    int32_t lda_dimension = 128;    // PLDA dimensions kept
    int32_t max_iters = 20;         // VBx iteration limit
    double init_smoothing = 7.0;    // softening of the VBx start
    double min_active_ratio = 0.2;  // share of a chunk a local speaker must talk alone to train
    bool constrained_assignment = true;
    bool cosine_metric = true;
    int32_t min_speakers = 1;
    int32_t max_speakers = 1000000000;
    int32_t num_speakers = -1;      // -1: no exact count required
};

}  // namespace wexhollow
