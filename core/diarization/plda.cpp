/*
 * Builds a PldaModel from raw tables and maps speaker embeddings into its space. vbx_setup widens
 * and copies the LDA tables, derives two matrices from tr and psi, and solves their generalised
 * eigenproblem. It stores the eigenvectors as rows with the largest eigenvalue first, after
 * optionally fixing their signs against a known reference. At run time plda_features chains
 * xvec_tf (centre, length-normalise, project, centre, length-normalise, scale) with plda_transform
 * (centre, rotate, keep the first lda_dim columns).
 */
#include "diarization/plda.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace wexhollow {

EigenvectorSignReference make_sign_reference(const double* tr, int32_t side, const double* signs) {
    EigenvectorSignReference ref;
    // The sum and Frobenius norm of tr act as the fingerprint by which align_eigenvector_signs
    // recognises the same table later.
    const Eigen::Map<const RowMajorMatrixXd> T(tr, side, side);
    ref.tr_sum = T.sum();
    ref.tr_norm = T.norm();
    ref.signs.assign(signs, signs + side);
    return ref;
}

void vbx_setup(PldaModel& model, const double* mean1, int32_t mean1_size, const float* mean2,
               int32_t mean2_size, const float* lda, int32_t lda_rows, int32_t lda_cols, const double* mu,
               int32_t mu_size, const double* tr, int32_t tr_side, const double* psi, int32_t psi_size,
               int32_t lda_dim, const EigenvectorSignReference* reference) {
    // Mismatched tables would be read past their ends.
    if (lda_rows < 1 || lda_cols < 1 || mean1_size != lda_rows || mean2_size != lda_cols ||
        mu_size != lda_cols || tr_side != lda_cols || psi_size != lda_cols)
        throw std::runtime_error("vbx_setup: PLDA table sizes do not agree");
    // Checked before any table is copied, so a rejected call leaves `model` unchanged.
    if (lda_dim < 1) throw std::runtime_error("vbx_setup: lda_dim must be at least 1");

    model.lda_dim = lda_dim;
    model.mean1 = Eigen::Map<const Eigen::VectorXd>(mean1, mean1_size);
    model.mean2 = Eigen::Map<const Eigen::VectorXf>(mean2, mean2_size).cast<double>();
    model.lda = Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
                    lda, lda_rows, lda_cols)
                    .cast<double>();
    model.plda_mu = Eigen::Map<const Eigen::VectorXd>(mu, mu_size);

    const int32_t n = tr_side;
    const Eigen::MatrixXd T = Eigen::Map<const RowMajorMatrixXd>(tr, n, n);
    const Eigen::VectorXd p = Eigen::Map<const Eigen::VectorXd>(psi, psi_size);

    // W is the inverse of TᵀT, and B is the inverse of Tᵀ·diag(1/psi)·T.
    const Eigen::MatrixXd W = (T.transpose() * T).inverse();
    Eigen::MatrixXd S = T.transpose();
    // Psi entries below 1e-12 are floored to 1e-12, so a zero entry yields a large but finite
    // scale instead of a division by zero.
    for (int32_t j = 0; j < n; ++j) S.col(j) /= p(j) >= 1e-12 ? p(j) : 1e-12;
    const Eigen::MatrixXd B = (S * T).inverse();

    // Ax_lBx solves B·v = λ·W·v with W as the right-hand matrix; the solver needs W to be
    // symmetric positive definite and returns eigenvalues in ascending order.
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(B, W,
                                                                     Eigen::ComputeEigenvectors | Eigen::Ax_lBx);
    if (solver.info() != Eigen::Success)
        throw std::runtime_error("generalized eigen decomposition failed in vbx_setup");
    Eigen::MatrixXd V = solver.eigenvectors();
    const Eigen::VectorXd& lambda = solver.eigenvalues();
    // Alignment has to run here, while the columns are still in ascending order, because the
    // reference stores its signs in that order.
    if (reference) align_eigenvector_signs(T, V, *reference);

    // With lda_dim 128 and a 128-wide table, all 128 eigenvalues are kept. Only plda_psi is
    // shortened: plda_tr below keeps all n rows, and plda_transform does the truncation.
    const int32_t kept = std::min(lda_dim, n);
    model.plda_psi.resize(kept);
    for (int32_t k = 0; k < kept; ++k) model.plda_psi(k) = lambda(n - 1 - k);
    model.plda_tr.resize(n, n);
    // Reversing the column order turns ascending eigenvalues into rows ordered largest first.
    for (int32_t k = 0; k < n; ++k) model.plda_tr.row(k) = V.col(n - 1 - k).transpose();
}

void align_eigenvector_signs(const Eigen::MatrixXd& T, Eigen::MatrixXd& V,
                             const EigenvectorSignReference& reference) {
    const auto side = static_cast<Eigen::Index>(reference.signs.size());
    // A reference of the wrong size, or one built from a different tr table (sum or norm off by
    // more than 1e-6), leaves the solver's signs unchanged.
    if (V.rows() != side || V.cols() != side) return;
    if (std::abs(T.sum() - reference.tr_sum) > 1e-6) return;
    if (std::abs(T.norm() - reference.tr_norm) > 1e-6) return;
    for (Eigen::Index k = 0; k < side; ++k)
        if (V(0, k) * reference.signs[k] < 0) V.col(k) = -V.col(k);
}

void l2_normalize_rows(Eigen::MatrixXd& M) {
    for (Eigen::Index r = 0; r < M.rows(); ++r) {
        double s = 0.0;
        for (Eigen::Index c = 0; c < M.cols(); ++c) s += M(r, c) * M(r, c);
        const double norm = std::sqrt(s);
        // Rows of length 1e-12 or less, such as all-zero rows, are left as they are.
        if (norm > 1e-12)
            for (Eigen::Index c = 0; c < M.cols(); ++c) M(r, c) /= norm;
    }
}

Eigen::MatrixXd xvec_tf(const PldaModel& model, const Eigen::MatrixXd& X) {
    if (X.cols() != model.mean1.size()) throw std::runtime_error("embedding dimension mismatch for xvec_tf");
    Eigen::MatrixXd A = X.rowwise() - model.mean1.transpose();
    l2_normalize_rows(A);
    // After normalisation each row has length sqrt(lda rows), for example 16 for 256-dimensional
    // embeddings.
    A *= std::sqrt(static_cast<double>(model.lda.rows()));
    Eigen::MatrixXd Y = A * model.lda;
    Y.rowwise() -= model.mean2.transpose();
    l2_normalize_rows(Y);
    Y *= std::sqrt(static_cast<double>(model.lda.cols()));
    return Y;
}

Eigen::MatrixXd plda_transform(const PldaModel& model, const Eigen::MatrixXd& Y, int32_t lda_dim) {
    if (Y.cols() != model.plda_mu.size()) throw std::runtime_error("plda_transform: feature dimension mismatch");
    const Eigen::MatrixXd C = Y.rowwise() - model.plda_mu.transpose();
    Eigen::MatrixXd Z = C * model.plda_tr.transpose();
    // A negative lda_dim, or one of at least the column count, returns every column.
    if (lda_dim >= 0 && lda_dim < Z.cols()) {
        Eigen::MatrixXd head = Z.leftCols(lda_dim);
        return head;
    }
    return Z;
}

Eigen::MatrixXd plda_features(const PldaModel& model, const Eigen::MatrixXd& X) {
    return plda_transform(model, xvec_tf(model, X), model.lda_dim);
}

}  // namespace wexhollow
