#pragma once
// X-vector transform and PLDA projection of speaker embeddings, ahead of VBx.
#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace wexhollow {

using RowMajorMatrixXd = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

struct PldaModel {
    int32_t lda_dim = 128;
    Eigen::VectorXd mean1;
    Eigen::VectorXd mean2;
    RowMajorMatrixXd lda;
    Eigen::VectorXd plda_mu;
    Eigen::MatrixXd plda_tr;   // one generalised eigenvector per row, largest eigenvalue first
    Eigen::VectorXd plda_psi;  // the eigenvalues, largest first
};

// The eigen solver's sign choices are arbitrary; this pins them for one known
// PLDA, recognised by the sum and Frobenius norm of its `tr` table.
struct EigenvectorSignReference {
    double tr_sum = 0.0;
    double tr_norm = 0.0;
    std::vector<double> signs;  // per eigenvector, ascending eigenvalue order
};

// side x side row-major tr and side signs.
EigenvectorSignReference make_sign_reference(const double* tr, int32_t side, const double* signs);

// Fills `model` from the tables (float32 ones widened). Without a reference the
// eigenvectors keep the solver's signs.
void vbx_setup(PldaModel& model, const double* mean1, int32_t mean1_size, const float* mean2,
               int32_t mean2_size, const float* lda, int32_t lda_rows, int32_t lda_cols, const double* mu,
               int32_t mu_size, const double* tr, int32_t tr_side, const double* psi, int32_t psi_size,
               int32_t lda_dim, const EigenvectorSignReference* reference = nullptr);

// T: the tr table as a matrix; V: one eigenvector per column, changed in place.
void align_eigenvector_signs(const Eigen::MatrixXd& T, Eigen::MatrixXd& V,
                             const EigenvectorSignReference& reference);

Eigen::MatrixXd xvec_tf(const PldaModel& model, const Eigen::MatrixXd& X);
Eigen::MatrixXd plda_transform(const PldaModel& model, const Eigen::MatrixXd& Y, int32_t lda_dim);
Eigen::MatrixXd plda_features(const PldaModel& model, const Eigen::MatrixXd& X);

// Divides each row longer than 1e-12 by its Euclidean length.
void l2_normalize_rows(Eigen::MatrixXd& M);

}  // namespace wexhollow
