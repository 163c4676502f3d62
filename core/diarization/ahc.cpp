#include "diarization/ahc.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace wexhollow {

namespace {

// Index of pair {i, j}, i < j, in the condensed vector (64-bit: no overflow).
inline size_t pair_index(int64_t n, int64_t i, int64_t j) {
    return static_cast<size_t>(i * (n - 1) - i * (i + 1) / 2 + j - 1);
}

inline size_t any_pair(int64_t n, int64_t a, int64_t b) {
    return a < b ? pair_index(n, a, b) : pair_index(n, b, a);
}

int32_t cluster_size(const std::vector<double>& linkage, int32_t n, int32_t id) {
    return id < n ? 1 : static_cast<int32_t>(linkage[static_cast<size_t>(id - n) * 4 + 3]);
}

// Walks the tree from the root without recursion; `visit` runs at every visit
// of a node (r = node - n), `done` once both children are finished.
template <typename Visit, typename Done>
void walk_tree(const std::vector<double>& linkage, int32_t n, Visit visit, Done done) {
    std::vector<int32_t> stack;
    stack.reserve(n);
    std::vector<char> visited(static_cast<size_t>(2) * n - 1, 0);
    stack.push_back(2 * n - 2);
    while (!stack.empty()) {
        const int32_t r = stack.back() - n;
        const auto a = static_cast<int32_t>(linkage[static_cast<size_t>(r) * 4]);
        const auto b = static_cast<int32_t>(linkage[static_cast<size_t>(r) * 4 + 1]);
        visit(r);
        if (a >= n && !visited[a]) {
            visited[a] = 1;
            stack.push_back(a);
        } else if (b >= n && !visited[b]) {
            visited[b] = 1;
            stack.push_back(b);
        } else {
            done(r, a, b);
            stack.pop_back();
        }
    }
}

}  // namespace

void pairwise_distances(const double* points, int32_t n, int32_t d, std::vector<double>& out) {
    const int64_t pairs = n < 2 ? 0 : static_cast<int64_t>(n) * (n - 1) / 2;
    out.assign(static_cast<size_t>(pairs), 0.0);
    if (pairs == 0) return;
    // Column-major copy: the sums of one point's pairs then run side by side
    // over contiguous columns (each still adding its terms in ascending k).
    const Eigen::MatrixXd P = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
        points, n, d);
    Eigen::ArrayXd acc(n);
    size_t at = 0;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const Eigen::Index len = n - i - 1;
        auto sums = acc.head(len);
        sums.setZero();
        for (int32_t k = 0; k < d; ++k) sums += (P.col(k).segment(i + 1, len).array() - P(i, k)).square();
        Eigen::Map<Eigen::ArrayXd>(out.data() + at, len) = sums.sqrt();
        at += static_cast<size_t>(len);
    }
}

void centroid_linkage(const std::vector<double>& distances, int32_t n, std::vector<double>& out) {
    std::vector<double> work = distances;
    centroid_linkage(std::move(work), n, out);
}

void centroid_linkage(std::vector<double>&& distances, int32_t n, std::vector<double>& out) {
    if (n < 2) {
        out.clear();
        return;
    }
    out.assign(static_cast<size_t>(n - 1) * 4, 0.0);
    std::vector<double> M = std::move(distances);
    std::vector<int32_t> slot(n);
    for (int32_t i = 0; i < n; ++i) slot[i] = i;
    constexpr double inf = std::numeric_limits<double>::infinity();

    // The first minimum of each row (pairs (f, f + 1 ...)). A row whose
    // minimum grew away keeps the old value as a lower bound and is rescanned
    // only when that bound comes up for the pick, so the pair chosen is still
    // a full scan's: the smallest distance, earliest row, earliest column.
    std::vector<double> row_min(n, inf);
    std::vector<int32_t> row_arg(n, -1);
    std::vector<char> stale(n, 0);
    auto rescan = [&](int32_t fi) {
        double best = inf;
        int32_t arg = -1;
        const double* row = M.data() + pair_index(n, fi, fi + 1);
        for (int32_t ei = fi + 1; ei < n; ++ei)
            if (row[ei - fi - 1] < best) {
                best = row[ei - fi - 1];
                arg = ei;
            }
        row_min[fi] = best;
        row_arg[fi] = arg;
        stale[fi] = 0;
    };
    for (int32_t fi = 0; fi < n - 1; ++fi) rescan(fi);

    int32_t next = n;
    for (int32_t r = 0; r < n - 1; ++r) {
        double best;
        int32_t f, e;
        for (;;) {
            best = inf;
            f = -1;
            for (int32_t fi = 0; fi < n - 1; ++fi)
                if (slot[fi] != -1 && row_min[fi] < best) {
                    best = row_min[fi];
                    f = fi;
                }
            if (f < 0 || !stale[f]) break;
            rescan(f);
        }
        e = f < 0 ? -1 : row_arg[f];
        if (f < 0) {
            // Nothing below infinity (every distance NaN): take the first pair
            // of live slots, which before any merge is (0, 1).
            for (int32_t fi = 0; fi < n && e < 0; ++fi) {
                if (slot[fi] == -1) continue;
                if (f < 0) f = fi;
                else e = fi;
            }
        }
        const int32_t a = slot[f], b = slot[e];
        const int32_t na = cluster_size(out, n, a), nb = cluster_size(out, n, b);
        double* link = out.data() + static_cast<size_t>(r) * 4;
        link[0] = std::min(a, b);
        link[1] = std::max(a, b);
        link[2] = best;
        link[3] = na + nb;
        slot[f] = -1;
        slot[e] = next;
        const double fa = na, fb = nb, sum = fa + fb;
        for (int32_t i = 0; i < n; ++i) {
            if (slot[i] == -1 || slot[i] == next) continue;
            const double v = M[any_pair(n, i, f)];
            const double w = M[any_pair(n, i, e)];
            const double q = (fa * v * v + fb * w * w) - (fa * fb * best * best) / sum;
            const double updated = (q >= 0 && sum > 0) ? std::sqrt(q / sum) : 0.0;
            M[any_pair(n, i, e)] = updated;
            if (i < f) M[pair_index(n, i, f)] = inf;
            if (i > e) continue;  // its pair with e lies in row e, rescanned below
            if (updated < row_min[i]) {
                // Below every other entry (or the bound under them): the row's first minimum.
                row_min[i] = updated;
                row_arg[i] = e;
                stale[i] = 0;
            } else if (stale[i]) {
                continue;  // the bound holds
            } else if (row_arg[i] == f || (row_arg[i] == e && updated > row_min[i])) {
                stale[i] = 1;  // the minimum left; the old value bounds the rest
            } else if (updated == row_min[i] && e < row_arg[i]) {
                row_arg[i] = e;
            }
        }
        if (e < n - 1) rescan(e);
        ++next;
    }
}

void max_cluster_distances(const std::vector<double>& linkage, int32_t n, std::vector<double>& out) {
    out.assign(std::max(n, 0), 0.0);
    if (n < 2) return;
    walk_tree(
        linkage, n, [](int32_t) {},
        [&](int32_t r, int32_t a, int32_t b) {
            double h = linkage[static_cast<size_t>(r) * 4 + 2];
            if (a >= n && out[a - n] > h) h = out[a - n];
            if (b >= n && out[b - n] > h) h = out[b - n];
            out[r] = h;
        });
}

void assign_flat_labels(const std::vector<double>& linkage, int32_t n, const std::vector<double>& largest,
                        double threshold, std::vector<int32_t>& out) {
    out.assign(std::max(n, 0), 0);
    if (n == 1) out[0] = 1;
    if (n < 2) return;
    constexpr int32_t none = -1;
    int32_t leader = none, count = 0;
    walk_tree(
        linkage, n,
        [&](int32_t r) {
            if (leader == none && largest[r] <= threshold) {
                leader = r;
                ++count;
            }
        },
        [&](int32_t r, int32_t a, int32_t b) {
            for (int32_t child : {a, b})
                if (child < n) {
                    if (leader == none) ++count;
                    out[child] = count;
                }
            if (leader == r) leader = none;
        });
}

void flat_clusters(const std::vector<double>& linkage, int32_t n, double threshold, std::vector<int32_t>& out) {
    std::vector<double> largest;
    max_cluster_distances(linkage, n, largest);
    assign_flat_labels(linkage, n, largest, threshold, out);
}

void relabel_clusters(const std::vector<int32_t>& labels, std::vector<int32_t>& out) {
    std::vector<int64_t> v(labels.begin(), labels.end());
    for (auto& x : v) x -= 1;
    std::vector<int64_t> u = v;
    std::sort(u.begin(), u.end());
    u.erase(std::unique(u.begin(), u.end()), u.end());
    out.resize(labels.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<int32_t>(std::lower_bound(u.begin(), u.end(), v[i]) - u.begin());
}

}  // namespace wexhollow
