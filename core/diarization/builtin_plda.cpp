/*
 * Turns the PLDA tables, linked into the library as one byte array, into typed vectors, and builds
 * a PldaModel from them through vbx_setup. builtin_plda_tables parses the array on first use.
 * setup_builtin_plda caches one model per LDA dimension under a mutex and copies the cached model
 * to the caller.
 */
#include "diarization/builtin_plda.hpp"

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace wexhollow {

// Generated from tools/diarization_plda.py's output by tools/embed_bytes.py.
extern const unsigned char diarization_plda_data[];
extern const std::size_t diarization_plda_size;

namespace {

constexpr size_t kEmbedding = 256, kPlda = 128;

template <typename T>
std::vector<T> take(const unsigned char*& at, size_t count) {
    std::vector<T> values(count);
    std::memcpy(values.data(), at, count * sizeof(T));
    at += count * sizeof(T);
    return values;
}

BuiltinPldaTables read_tables() {
    // 17024 doubles and 32896 floats, which is 267776 bytes. Any other length throws before a
    // single value is read, so the reads below cannot run past the array.
    const size_t expected = (kEmbedding + kPlda + kPlda * kPlda + kPlda + kPlda) * sizeof(double) +
                            (kPlda + kEmbedding * kPlda) * sizeof(float);
    if (diarization_plda_size != expected)
        throw std::runtime_error("diarization: the built-in PLDA tables have the wrong size");
    const unsigned char* at = diarization_plda_data;
    BuiltinPldaTables t;
    // The reads must follow the array's layout exactly: mean1, mean2, lda, mu, tr, psi, then
    // sign_reference.
    t.mean1 = take<double>(at, kEmbedding);
    t.mean2 = take<float>(at, kPlda);
    t.lda = take<float>(at, kEmbedding * kPlda);
    t.mu = take<double>(at, kPlda);
    t.tr = take<double>(at, kPlda * kPlda);
    t.psi = take<double>(at, kPlda);
    t.sign_reference = take<double>(at, kPlda);
    return t;
}

}  // namespace

const BuiltinPldaTables& builtin_plda_tables() {
    // A function-local static is initialised once even when several threads call at the same time.
    // If read_tables throws, the static stays uninitialised and the next call tries again.
    static const BuiltinPldaTables tables = read_tables();
    return tables;
}

void setup_builtin_plda(PldaModel& model, int32_t lda_dimension) {
    // The tables never change, so each dimension's eigen decomposition (a
    // good part of building an engine) is made once per process.
    static std::mutex mutex;
    static std::map<int32_t, PldaModel> made;
    std::lock_guard lock(mutex);
    auto found = made.find(lda_dimension);
    if (found == made.end()) {
        const BuiltinPldaTables& t = builtin_plda_tables();
        const EigenvectorSignReference reference = make_sign_reference(t.tr.data(), kPlda, t.sign_reference.data());
        PldaModel fresh;
        vbx_setup(fresh, t.mean1.data(), kEmbedding, t.mean2.data(), kPlda, t.lda.data(), kEmbedding, kPlda,
                  t.mu.data(), kPlda, t.tr.data(), kPlda, t.psi.data(), kPlda, lda_dimension, &reference);
        found = made.emplace(lda_dimension, std::move(fresh)).first;
    }
    // The caller gets its own copy, so changing it leaves the cached model as it was.
    model = found->second;
}

}  // namespace wexhollow
