/*
 * Decides which global speaker each local speaker of each chunk is. It keeps the embeddings of
 * speakers who talk alone often enough and gives them a start labelling by agglomerative
 * clustering of their L2-normalised rows. It refines that labelling with VBx on PLDA features and
 * keeps the speakers with a non-negligible prior. When the speaker-count settings demand it,
 * k-means replaces their centroids. Every chunk-speaker embedding is then scored by cosine against
 * the centroids and assigned, either per chunk under a constraint or by best score, and silent
 * speakers end as -2.
 */
#include "diarization/vbxi.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "diarization/ahc.hpp"
#include "diarization/assignment.hpp"
#include "diarization/kmeans.hpp"
#include "diarization/parity.hpp"
#include "diarization/vbx.hpp"

namespace wexhollow {

namespace {

// Flat index of element [a][b][c] in a row-major 3-D array with inner sizes nb and nc; with nb = 4
// and nc = 3, at(1, 2, 0) = (1·4 + 2)·3 = 18.
size_t at(int64_t a, int64_t b, int64_t c, int64_t nb, int64_t nc) {
    return static_cast<size_t>((a * nb + b) * nc + c);
}

float speaker_activity(const float* segmentations, int32_t c, int32_t F, int32_t S, int32_t s) {
    float activity = 0.0f;
    for (int32_t f = 0; f < F; ++f) activity += segmentations[at(c, f, s, F, S)];
    return activity;
}

}  // namespace

void select_training_embeddings(int32_t C, int32_t F, int32_t S, int32_t D, const float* embeddings,
                                const float* segmentations, double min_active_ratio,
                                std::vector<int32_t>& chunk_list, std::vector<int32_t>& speaker_list,
                                Eigen::MatrixXd& X) {
    chunk_list.clear();
    speaker_list.clear();
    // With F = 589 and a ratio of 0.2, a speaker needs 117.8 frames of solo activity.
    const double limit = static_cast<double>(F) * min_active_ratio;
    for (int32_t c = 0; c < C; ++c)
        for (int32_t s = 0; s < S; ++s) {
            double clean = 0.0;
            for (int32_t f = 0; f < F; ++f) {
                double total = 0.0;
                for (int32_t t = 0; t < S; ++t) total += static_cast<double>(segmentations[at(c, f, t, F, S)]);
                // The sum is compared exactly, so only frames whose activities add up to exactly
                // 1, such as binary frames with a single active speaker, count towards clean.
                if (total == 1.0) clean += static_cast<double>(segmentations[at(c, f, s, F, S)]);
            }
            // An infinite element is as bad as a NaN: normalising the row
            // would turn it into NaNs.
            bool bad = false;
            const float* e = embeddings + at(c, s, 0, S, D);
            for (int32_t k = 0; k < D && !bad; ++k) bad = !std::isfinite(e[k]);
            if (clean >= limit && !bad) {
                chunk_list.push_back(c);
                speaker_list.push_back(s);
            }
        }
    // Rows of X follow chunk_list and speaker_list, so row t is the embedding of local speaker
    // speaker_list[t] in chunk chunk_list[t].
    const auto T = static_cast<Eigen::Index>(chunk_list.size());
    X.resize(T, D);
    for (Eigen::Index t = 0; t < T; ++t) {
        const float* e = embeddings + at(chunk_list[t], speaker_list[t], 0, S, D);
        for (int32_t k = 0; k < D; ++k) X(t, k) = static_cast<double>(e[k]);
    }
}

void vbxi(const PldaModel& plda, const ClusteringConfig& clustering, int32_t C, int32_t F, int32_t S, int32_t D,
          const float* embeddings, const float* segmentations, std::vector<int8_t>& hard_clusters) {
    // Every id starts at 0. An early return below leaves them all 0, silent speakers included,
    // because the -2 marking at the end is not reached.
    hard_clusters.assign(static_cast<size_t>(C) * S, 0);

    std::vector<int32_t> chunk_list, speaker_list;
    Eigen::MatrixXd X;
    select_training_embeddings(C, F, S, D, embeddings, segmentations, clustering.min_active_ratio, chunk_list,
                               speaker_list, X);
    const auto T = static_cast<int32_t>(chunk_list.size());
    if (T < 2) {
        if (parity_level() >= 1)
            parity_log("vbxi skip: filtered_train_T=" + std::to_string(T) + " chunks=" + std::to_string(C) +
                       " frames=" + std::to_string(F) + " speakers=" + std::to_string(S) +
                       " dim=" + std::to_string(D));
        return;
    }
    if (T > kMaxTrainingEmbeddings)
        throw std::runtime_error("vbxi: " + std::to_string(T) + " training embeddings are more than the " +
                                 std::to_string(kMaxTrainingEmbeddings) + " the clustering can take");

    // The normalised copy drives the agglomerative start and k-means, while the raw X feeds the
    // PLDA features and the centroids.
    Eigen::MatrixXd Xn = X;
    l2_normalize_rows(Xn);

    std::vector<int32_t> ahc_init;
    {
        // The distance routine takes a raw pointer to T rows of D values, hence the row-major
        // copy.
        const RowMajorMatrixXd points = Xn;
        std::vector<double> distances, linkage;
        std::vector<int32_t> flat;
        pairwise_distances(points.data(), T, D, distances);
        centroid_linkage(std::move(distances), T, linkage);
        flat_clusters(linkage, T, clustering.threshold, flat);
        relabel_clusters(flat, ahc_init);
    }

    const Eigen::MatrixXd features = plda_features(plda, X);
    const auto P = static_cast<Eigen::Index>(features.cols());
    // Only the first P entries of psi are used, one per PLDA feature dimension.
    if (plda.plda_psi.size() < P) throw std::runtime_error("PLDA phi shorter than PLDA feature dimension");
    const Eigen::VectorXd Phi = plda.plda_psi.head(P);

    Eigen::MatrixXd gamma;
    Eigen::VectorXd pi;
    int32_t iters = 0;
    double last_elbo_delta = 0.0;
    VBx(ahc_init, features, Phi, clustering.Fa, clustering.Fb, clustering.max_iters, clustering.init_smoothing,
        gamma, pi, 1e-4, nullptr, nullptr, &iters, &last_elbo_delta);

    std::vector<Eigen::Index> kept;
    // Clusters whose prior VBx drove to 1e-7 or below are dropped, so U can be smaller than the
    // start's cluster count.
    for (Eigen::Index k = 0; k < pi.size(); ++k)
        if (pi(k) > 1e-7) kept.push_back(k);
    const auto U = static_cast<int32_t>(kept.size());
    if (U == 0) throw std::runtime_error("VBx produced no speakers");

    Eigen::MatrixXd centroids = Eigen::MatrixXd::Zero(U, D);
    // Centroid u is the responsibility-weighted mean of the raw embeddings; a cluster with almost
    // no weight keeps a zero row.
    for (int32_t u = 0; u < U; ++u) {
        const Eigen::VectorXd w = gamma.col(kept[u]);
        const double n_u = w.sum();
        if (n_u < 1e-12) continue;
        const Eigen::VectorXd weighted = X.transpose() * w;
        for (int32_t k = 0; k < D; ++k) centroids(u, k) = weighted(k) / n_u;
    }

    // With num_speakers 0, min_speakers 2 and U = 1, K becomes 2 and k-means replaces the VBx
    // centroids. A K of 0 or less with U within the bounds keeps them.
    int32_t K = clustering.num_speakers;
    if (U < clustering.min_speakers) K = clustering.min_speakers;
    else if (U > clustering.max_speakers) K = clustering.max_speakers;
    // Ids are 8-bit: refuse before k-means sizes its centroids for nothing.
    auto check_cluster_count = [](int32_t count) {
        if (count > kMaxSpeakerClusters)
            throw std::runtime_error("vbxi: " + std::to_string(count) +
                                     " clusters do not fit the 8-bit cluster ids (at most " +
                                     std::to_string(kMaxSpeakerClusters) + ")");
    };
    bool constrained = clustering.constrained_assignment;
    if (K > 0 && K != U) {
        check_cluster_count(K);
        // k-means runs on the normalised rows, but its centroids are taken from the raw ones. The
        // constrained assignment is switched off for these centroids.
        const std::vector<int32_t> labels = kmeans(Xn, K, 3, 42);
        centroids = cluster_centroids(X, labels, K);
        constrained = false;
    }
    const auto Kc = static_cast<int32_t>(centroids.rows());
    check_cluster_count(Kc);

    const int64_t rows = static_cast<int64_t>(C) * S;
    Eigen::MatrixXd E(rows, D);
    for (int64_t i = 0; i < rows; ++i)
        for (int32_t k = 0; k < D; ++k) E(i, k) = static_cast<double>(embeddings[static_cast<size_t>(i) * D + k]);

    if (!clustering.cosine_metric)
        throw std::runtime_error("vbxi: only the cosine metric is supported by this clustering");

    // Scores are 2 minus the cosine distance, so higher is closer. m is the lowest finite score,
    // or 0 when none is finite.
    Eigen::MatrixXd scores = (2.0 - cosine_distances(E, centroids).array()).matrix();
    double m = std::numeric_limits<double>::infinity();
    for (Eigen::Index j = 0; j < scores.cols(); ++j)
        for (Eigen::Index i = 0; i < scores.rows(); ++i)
            if (std::isfinite(scores(i, j)) && scores(i, j) < m) m = scores(i, j);
    if (!std::isfinite(m)) m = 0.0;

    std::vector<char> silent(static_cast<size_t>(rows), 0);
    for (int32_t c = 0; c < C; ++c)
        for (int32_t s = 0; s < S; ++s)
            if (speaker_activity(segmentations, c, F, S, s) == 0.0f) {
                silent[static_cast<size_t>(c) * S + s] = 1;
                // Silent rows score m - 1 everywhere, below every finite score. Remaining
                // non-finite entries, such as NaN embeddings of speakers with some activity,
                // become m.
                scores.row(static_cast<int64_t>(c) * S + s).setConstant(m - 1.0);
            }
    for (Eigen::Index j = 0; j < scores.cols(); ++j)
        for (Eigen::Index i = 0; i < scores.rows(); ++i)
            if (!std::isfinite(scores(i, j))) scores(i, j) = m;

    for (int32_t c = 0; c < C; ++c) {
        const int64_t first = static_cast<int64_t>(c) * S;
        // A negative id from the per-chunk assignment becomes -2. Otherwise the best score wins,
        // with ties going to the lowest cluster index.
        if (constrained) {
            const std::vector<int32_t> ids = assign_chunk_speakers(scores.middleRows(first, S));
            for (int32_t s = 0; s < S; ++s)
                hard_clusters[first + s] = static_cast<int8_t>(ids[s] >= 0 ? ids[s] : -2);
        } else {
            for (int32_t s = 0; s < S; ++s) {
                Eigen::Index best = 0;
                for (Eigen::Index j = 1; j < Kc; ++j)
                    if (scores(first + s, j) > scores(first + s, best)) best = j;
                hard_clusters[first + s] = static_cast<int8_t>(best);
            }
        }
    }
    // Silent speakers end as -2 whatever either assignment gave them.
    for (int64_t i = 0; i < rows; ++i)
        if (silent[i]) hard_clusters[i] = -2;

    if (parity_level() >= 1) {
        int32_t top = -1;
        for (int8_t id : hard_clusters) top = std::max<int32_t>(top, id);
        const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> fea = features.cast<float>();
        char delta[32];
        std::snprintf(delta, sizeof delta, "%g", last_elbo_delta);
        parity_log("vbxi C=" + std::to_string(C) + " F=" + std::to_string(F) + " S=" + std::to_string(S) +
                   " dim=" + std::to_string(D) + " T_train=" + std::to_string(T) + " Kvb=" + std::to_string(U) +
                   " max_hard_cluster=" + std::to_string(top) + " vbx_iters=" + std::to_string(iters) +
                   " vbx_last_elbo_delta=" + delta +
                   " fea_fp=" + parity_fingerprint(fea.data(), static_cast<uint64_t>(fea.size()), 409));
    }
}

}  // namespace wexhollow
