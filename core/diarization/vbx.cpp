/*
 * Refines a hard labelling of N feature rows into soft speaker responsibilities by variational
 * Bayes. VBx starts from one-hot responsibilities, optionally softened, and uniform priors. Each
 * iteration computes, per speaker, a diagonal posterior precision inverse invL and a mean alpha,
 * then new responsibilities and priors. It stops when the ELBO gain drops below epsilon or after
 * max_iters. logsumexp_rows and softmax_rows are the row-wise normalisers it relies on; both
 * subtract the row maximum before exponentiating.
 */
#include "diarization/vbx.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace wexhollow {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Reads column 0 unchecked, so a row needs at least one column; both callers return early when
// there are none.
double row_max(const Eigen::MatrixXd& M, Eigen::Index i) {
    double m = M(i, 0);
    for (Eigen::Index j = 1; j < M.cols(); ++j)
        if (M(i, j) > m) m = M(i, j);
    return m;
}

}  // namespace

// Computes lse as m + log(sum exp(M - m)), so the largest term is exp(0) = 1 and nothing
// overflows. For example, the row (1000, 1000) gives 1000 + log 2 rather than infinity. With zero
// columns both outputs are only resized and hold no written values.
void logsumexp_rows(const Eigen::MatrixXd& M, Eigen::VectorXd& lse, Eigen::MatrixXd& L) {
    const Eigen::Index n = M.rows(), k = M.cols();
    lse.resize(n);
    L.resize(n, k);
    if (k == 0) return;
    for (Eigen::Index i = 0; i < n; ++i) {
        const double m = row_max(M, i);
        double s = 0.0;
        for (Eigen::Index j = 0; j < k; ++j) s += std::exp(M(i, j) - m);
        lse(i) = std::log(std::max(s, 1e-300)) + m;  // std::max keeps a NaN s
        for (Eigen::Index j = 0; j < k; ++j) L(i, j) = M(i, j) - lse(i);
    }
}

// Row (0, log 3) becomes (0.25, 0.75); the 1e-300 floor keeps the division from being by zero.
void softmax_rows(const Eigen::MatrixXd& Q, Eigen::MatrixXd& P) {
    const Eigen::Index n = Q.rows(), k = Q.cols();
    P.resize(n, k);
    if (k == 0) return;
    for (Eigen::Index i = 0; i < n; ++i) {
        const double m = row_max(Q, i);
        double s = 0.0;
        for (Eigen::Index j = 0; j < k; ++j) {
            P(i, j) = std::exp(Q(i, j) - m);
            s += P(i, j);
        }
        const double divisor = std::max(s, 1e-300);
        for (Eigen::Index j = 0; j < k; ++j) P(i, j) /= divisor;
    }
}

void VBx(const std::vector<int32_t>& ahc_init, const Eigen::MatrixXd& X, const Eigen::VectorXd& Phi, double Fa,
         double Fb, int32_t max_iters, double init_smoothing, Eigen::MatrixXd& gamma, Eigen::VectorXd& pi,
         double epsilon, std::vector<Eigen::MatrixXd>* gamma_history, std::vector<Eigen::VectorXd>* pi_history,
         int32_t* iters, double* last_elbo_delta) {
    const auto N = static_cast<int32_t>(X.rows());
    const auto D = static_cast<int32_t>(X.cols());
    if (Phi.size() != D) throw std::runtime_error("Phi dimension mismatch");
    if (static_cast<int64_t>(ahc_init.size()) != N) throw std::runtime_error("ahc_init length mismatch");
    int32_t top = 0;
    for (int32_t label : ahc_init) {
        // A negative label would address a column before the first.
        if (label < 0) throw std::runtime_error("VBx: negative label in ahc_init");
        top = std::max(top, label);
    }
    // Labels need not be contiguous: labels {0, 2} give K = 3, with column 1 of Q all zeros, so
    // that speaker starts with no weight.
    const int32_t K = top + 1;

    Eigen::MatrixXd Q = Eigen::MatrixXd::Zero(N, K);
    for (int32_t i = 0; i < N; ++i) Q(i, ahc_init[i]) = 1.0;
    // Scaling the one-hot rows by the smoothing before softmax softens them. A smoothing of 0
    // gives every row 1/K, while 7 with K = 2 gives about 0.999 for the labelled speaker. A
    // negative smoothing keeps the rows hard.
    if (init_smoothing >= 0) {
        Q *= init_smoothing;
        softmax_rows(Q, gamma);
    } else {
        gamma = Q;
    }
    pi = Eigen::VectorXd::Constant(K, 1.0 / K);

    const double log_2pi = std::log(6.283185307179586);
    Eigen::VectorXd G(N);
    // G(i) is the log standard-normal density of row i, -0.5 * (D log 2π + |x|²); it is constant
    // across speakers and iterations.
    for (int32_t i = 0; i < N; ++i) {
        double s = 0.0;
        for (int32_t j = 0; j < D; ++j) s += X(i, j) * X(i, j);
        G(i) = (D * log_2pi + s) * -0.5;
    }
    const Eigen::VectorXd V = Phi.array().sqrt();
    Eigen::MatrixXd rho(N, D);
    for (int32_t j = 0; j < D; ++j)
        for (int32_t i = 0; i < N; ++i) rho(i, j) = X(i, j) * V(j);
    // Row-major copy for the per-row dot products below.
    const RowMatrix rho_rows = rho;

    Eigen::MatrixXd invL(K, D), alpha(K, D), log_p(N, K), M(N, K), L;
    Eigen::VectorXd quad(K), lpi(K), lse;
    double previous_elbo = 0.0, delta = 0.0;
    int32_t run = 0;
    const double r = Fa / Fb;
    for (int32_t ii = 0; ii < max_iters; ++ii) {
        // Ns holds the soft frame counts per speaker; every invL and alpha below depends on them.
        const Eigen::RowVectorXd Ns = gamma.colwise().sum();
        for (int32_t k = 0; k < K; ++k)
            for (int32_t j = 0; j < D; ++j) invL(k, j) = 1.0 / ((r * Ns(k)) * Phi(j) + 1.0);
        const Eigen::MatrixXd P = gamma.transpose() * rho;
        for (int32_t k = 0; k < K; ++k)
            for (int32_t j = 0; j < D; ++j) alpha(k, j) = (r * invL(k, j)) * P(k, j);
        const RowMatrix alpha_rows = alpha;
        for (int32_t k = 0; k < K; ++k) {
            double s = 0.0;
            // quad(k) is the expected quadratic term, 0.5 * Σ (alpha² + invL) * Phi, shared by
            // every row.
            for (int32_t j = 0; j < D; ++j) s += (alpha(k, j) * alpha(k, j) + invL(k, j)) * Phi(j);
            quad(k) = 0.5 * s;
        }
        for (int32_t i = 0; i < N; ++i) {
            const double* rho_i = rho_rows.data() + static_cast<Eigen::Index>(i) * D;
            for (int32_t k = 0; k < K; ++k) {
                const double* alpha_k = alpha_rows.data() + static_cast<Eigen::Index>(k) * D;
                double d = 0.0;
                for (int32_t j = 0; j < D; ++j) d += alpha_k[j] * rho_i[j];
                log_p(i, k) = Fa * ((d - quad(k)) + G(i));
            }
        }
        // The 1e-8 keeps the log finite for a speaker whose prior has fallen to 0.
        for (int32_t k = 0; k < K; ++k) lpi(k) = std::log(pi(k) + 1e-8);
        for (int32_t k = 0; k < K; ++k)
            for (int32_t i = 0; i < N; ++i) M(i, k) = log_p(i, k) + lpi(k);
        // Each exp(L) row sums to 1, and lse.sum() is the total log-likelihood that enters the
        // ELBO.
        logsumexp_rows(M, lse, L);
        const double log_px = lse.sum();
        gamma = L.array().exp().matrix();
        pi = gamma.colwise().sum().transpose();
        const double total = pi.sum();
        for (int32_t k = 0; k < K; ++k) pi(k) = pi(k) / total;
        if (gamma_history) gamma_history->push_back(gamma);
        if (pi_history) pi_history->push_back(pi);

        // reg is the divergence term of each speaker posterior from its prior, summed over
        // speakers and dimensions.
        double reg = 0.0;
        for (int32_t k = 0; k < K; ++k)
            for (int32_t j = 0; j < D; ++j)
                reg += ((std::log(invL(k, j)) - invL(k, j)) - alpha(k, j) * alpha(k, j)) + 1.0;
        const double elbo = (Fb * 0.5) * reg + log_px;
        ++run;
        // The first iteration has nothing to compare with. A break happens after gamma and pi were
        // updated, so the outputs are those of the last iteration. A negative epsilon never stops
        // early, and delta stays 0 when only one iteration runs.
        if (ii > 0) {
            delta = elbo - previous_elbo;
            if (epsilon >= 0 && delta < epsilon) break;
        }
        previous_elbo = elbo;
    }
    // run includes the iteration that triggered the break.
    if (iters) *iters = run;
    if (last_elbo_delta) *last_elbo_delta = delta;
}

}  // namespace wexhollow
