// Agglomerative clustering: merge order and distances, tree cuts, relabelling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "diarization/ahc.hpp"

namespace {

using namespace wexhollow;

// Points are n rows of d coordinates. Each linkage row holds four values: the lower id, the higher
// id, the merge distance and the new size, and new cluster ids start at n.
std::vector<double> linkage_of(const std::vector<double>& points, int32_t n, int32_t d) {
    std::vector<double> distances, linkage;
    pairwise_distances(points.data(), n, d, distances);
    centroid_linkage(distances, n, linkage);
    return linkage;
}

std::vector<int32_t> cut(const std::vector<double>& linkage, int32_t n, double threshold) {
    std::vector<int32_t> labels;
    flat_clusters(linkage, n, threshold, labels);
    return labels;
}

// The condensed order is (0,1), (0,2), (0,3), (1,2), (1,3), (2,3). For example, points (3,4) and
// (0,1) are sqrt(9 + 9) apart.
TEST(Ahc, PairwiseDistancesInCondensedOrder) {
    std::vector<double> out;
    const std::vector<double> points = {0, 0, 3, 4, 6, 8, 0, 1};
    pairwise_distances(points.data(), 4, 2, out);
    EXPECT_EQ(out, (std::vector<double>{5, 10, 1, 5, std::sqrt(18.0), std::sqrt(85.0)}));
}

TEST(Ahc, Merges) {
    struct Case {
        const char* name;
        std::vector<double> distances;  // condensed
        int32_t n;
        std::vector<double> linkage;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Three points all 1 apart: 0 and 1 merge first into cluster 3. Then q = 1·1 + 1·1 − 1·1·1/2 =
    // 1.5, and sqrt(1.5 / 2) ≈ 0.866. For points 0, 1 and 5 the centroid 0.5 is 4.5 from 5.
    const std::vector<Case> cases = {
        {"two points", {0.4}, 2, {0, 1, 0.4, 2}},
        {"equal distances: earliest pair first", {1, 1, 1}, 3, {0, 1, 1, 2, 2, 3, 0.8660254037844386, 3}},
        {"points 0, 1, 5", {1, 5, 4}, 3, {0, 1, 1, 2, 2, 3, 4.5, 3}},
        // Points 0, -2.5, 1, -5.5: merging 0 and 1 puts -2.5 at 3 from the
        // centroid, as far as from -5.5; the earlier column wins the tie.
        {"tie made by a merge", {2.5, 1, 5.5, 3.5, 3, 6.5}, 4, {0, 2, 1, 2, 1, 4, 3, 3, 3, 5, 5, 4}},
        // All NaN: slots 0 and 1 at infinity, then the merged cluster at 0.
        {"all NaN", {nan, nan, nan}, 3, {0, 1, inf, 2, 2, 3, 0, 3}},
    };
    for (const Case& c : cases) {
        std::vector<double> linkage;
        centroid_linkage(c.distances, c.n, linkage);
        EXPECT_EQ(linkage, c.linkage) << c.name;
    }
}

// The linkage as the plain stored-matrix method computes it: a full scan of
// every live pair per merge.
std::vector<double> plain_linkage(std::vector<double> M, int32_t n) {
    // Maps a pair with i < j to its condensed index. With n = 4, the pair (1,3) gives 3 − 1 + 3 −
    // 1 = 4, its fifth place in the list.
    auto at = [n](int32_t i, int32_t j) {
        if (i > j) std::swap(i, j);
        return static_cast<size_t>(i) * (n - 1) - static_cast<size_t>(i) * (i + 1) / 2 + j - 1;
    };
    std::vector<double> out;
    // slot[k] is the cluster id held in matrix row k, or -1 once the row is retired; size is
    // indexed by cluster id, up to 2n − 2.
    std::vector<int32_t> slot(n), size(2 * n - 1, 1);
    for (int32_t i = 0; i < n; ++i) slot[i] = i;
    for (int32_t r = 0; r < n - 1; ++r) {
        double best = std::numeric_limits<double>::infinity();
        int32_t f = 0, e = 1;
        // Strict < keeps the first pair met in row-major order on ties, which is the tie rule
        // centroid_linkage must reproduce exactly.
        for (int32_t a = 0; a < n - 1; ++a)
            for (int32_t b = a + 1; b < n && slot[a] != -1; ++b)
                if (M[at(a, b)] < best) best = M[at(a, b)], f = a, e = b;
        const int32_t ia = slot[f], ib = slot[e], na = size[ia], nb = size[ib];
        out.insert(out.end(), {double(std::min(ia, ib)), double(std::max(ia, ib)), best, double(na + nb)});
        size[n + r] = na + nb;
        slot[f] = -1;
        // The merged cluster lives on in row e, and row f is retired.
        slot[e] = n + r;
        for (int32_t i = 0; i < n; ++i) {
            if (slot[i] == -1 || slot[i] == n + r) continue;
            const double v = M[at(i, f)], w = M[at(i, e)];
            // Centroid update on squared distances, na·v² + nb·w² − na·nb·best²/(na + nb), divided
            // by the new size. Negative values from rounding clamp to 0.
            const double q = (double(na) * v * v + double(nb) * w * w) - (double(na) * nb * best * best) / (na + nb);
            M[at(i, e)] = q >= 0 ? std::sqrt(q / (na + nb)) : 0.0;
            // Entries in column f are set to infinity so that later scans, which skip retired rows
            // only as the first index, never pick f again.
            if (i < f) M[at(i, f)] = std::numeric_limits<double>::infinity();
        }
    }
    return out;
}

// Compares distances and linkage exactly against the full scan. Round 4 sets every seventh
// distance to NaN, which strict < never picks, so NaN handling must match too.
TEST(Ahc, LinkageAgreesWithTheFullScan) {
    // The fixed seed makes every round's data repeatable.
    std::mt19937 gen(9);
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> small(0, 2);
    for (int round = 0; round < 6; ++round) {
        const int32_t n = 40 + round * 10, d = round % 2 ? 2 : 4;
        std::vector<double> points(size_t(n) * d);
        // Odd rounds: few distinct integer points, so distances tie everywhere.
        for (double& x : points) x = round % 2 ? small(gen) : normal(gen);
        std::vector<double> distances, plain;
        pairwise_distances(points.data(), n, d, distances);
        // Builds the naive distances in the same summation order, so exact equality holds for
        // pairwise_distances.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) {
                double s = 0.0;
                for (int32_t k = 0; k < d; ++k) {
                    const double diff = points[i * d + k] - points[j * d + k];
                    s += diff * diff;
                }
                plain.push_back(std::sqrt(s));
            }
        EXPECT_EQ(distances, plain) << "round " << round;
        if (round == 4)
            for (size_t i = 0; i < distances.size(); i += 7) distances[i] = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> linkage;
        centroid_linkage(distances, n, linkage);
        EXPECT_EQ(linkage, plain_linkage(distances, n)) << "round " << round;
    }
}

// Labels start at 1. Two clusters join when their distance is at most the threshold: 0.6 joins at
// 0.6 but 0.61 does not, and a NaN distance never joins.
TEST(Ahc, FlatClusters) {
    struct Case {
        const char* name;
        std::vector<double> linkage;
        int32_t n;
        double threshold;
        std::vector<int32_t> labels;
    };
    const std::vector<double> line = linkage_of({0, 1, 5}, 3, 1);
    // Merges (1, 2) at 0.5, (0, 4) at 0.6, then the root (3, 5) at 0.3: an
    // inversion, so the root's subtree is one cluster only from 0.6 on.
    const std::vector<double> inverted = {1, 2, 0.5, 2, 0, 4, 0.6, 3, 3, 5, 0.3, 4};
    const std::vector<Case> cases = {
        {"two points within", {0, 1, 0.6, 2}, 2, 0.6, {1, 1}},
        {"two points apart", {0, 1, 0.61, 2}, 2, 0.6, {1, 2}},
        {"cut at 1.0", line, 3, 1.0, {1, 1, 2}},
        {"cut at 0.99", line, 3, 0.99, {1, 2, 3}},
        {"cut at 4.5", line, 3, 4.5, {1, 1, 1}},
        {"inversion does not join", inverted, 4, 0.55, {2, 1, 1, 3}},
        {"inversion joined by its largest", inverted, 4, 0.6, {1, 1, 1, 1}},
        {"NaN never qualifies", {0, 1, std::numeric_limits<double>::quiet_NaN(), 2}, 2, 1e9, {1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(cut(c.linkage, c.n, c.threshold), c.labels) << c.name;
}

// Labels become 0-based ranks of their sorted values (1→0, 2→1, 3→2), and out is overwritten, not
// appended to.
TEST(Ahc, RelabelClusters) {
    std::vector<int32_t> out;
    relabel_clusters({3, 1, 3, 2}, out);
    EXPECT_EQ(out, (std::vector<int32_t>{2, 0, 2, 1}));
    relabel_clusters({1, 1}, out);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 0}));
}

}  // namespace
