#pragma once
// VBx: variational Bayes refinement of a hard speaker clustering of PLDA features.
#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace wexhollow {

// Overwrites gamma (N x K responsibilities) and pi (K priors), K = largest
// label + 1. The optional outputs may be null.
void VBx(const std::vector<int32_t>& ahc_init, const Eigen::MatrixXd& X, const Eigen::VectorXd& Phi, double Fa,
         double Fb, int32_t max_iters, double init_smoothing, Eigen::MatrixXd& gamma, Eigen::VectorXd& pi,
         double epsilon, std::vector<Eigen::MatrixXd>* gamma_history = nullptr,
         std::vector<Eigen::VectorXd>* pi_history = nullptr, int32_t* iters = nullptr,
         double* last_elbo_delta = nullptr);

// lse: per-row log-sum-exp; L: M minus its row's lse.
void logsumexp_rows(const Eigen::MatrixXd& M, Eigen::VectorXd& lse, Eigen::MatrixXd& L);
void softmax_rows(const Eigen::MatrixXd& Q, Eigen::MatrixXd& P);

}  // namespace wexhollow
