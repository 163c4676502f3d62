#pragma once
// The PLDA tables compiled into the library. STAND-INS (tools/diarization_plda.py):
// near-neutral tables that keep embeddings apart as they come; real speaker
// separation needs the trained tables, which no package carries.
#include <vector>

#include "diarization/plda.hpp"

namespace wexhollow {

struct BuiltinPldaTables {
    std::vector<double> mean1;  // 256
    std::vector<float> mean2;   // 128
    std::vector<float> lda;     // 256 x 128, row-major
    std::vector<double> mu;     // 128
    std::vector<double> tr;     // 128 x 128, row-major
    std::vector<double> psi;    // 128, largest first
    std::vector<double> sign_reference;  // 128, ascending eigenvalue order
};

const BuiltinPldaTables& builtin_plda_tables();

// vbx_setup of the built-in tables with their sign reference.
void setup_builtin_plda(PldaModel& model, int32_t lda_dimension);

}  // namespace wexhollow
