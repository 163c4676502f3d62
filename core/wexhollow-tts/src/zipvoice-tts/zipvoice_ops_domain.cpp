// The process's one "ai.zipvoice" domain, built on first use through the
// loaded runtime (apart from the operators, which also go into the fixture
// scripts' operator library).
#include <mutex>

#include "ort-utils/ort_wrappers.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_ops.hpp"

namespace wexhollow_tts {

void add_zipvoice_ops(OrtSessionOptions* options) {
    const OrtApi& api = wexhollow::ort_api();
    // Sessions keep pointers into the domain, and the C interface's tables may
    // hold sessions until the process ends: the domain is never released.
    static OrtCustomOpDomain* domain = nullptr;
    static std::once_flag once;
    std::call_once(once, [&] { register_zipvoice_ops(api, &domain); });
    Ort::throw_on_error(api, api.AddCustomOpDomain(options, domain));
}

Ort::Session create_zipvoice_session(Ort::SessionOptions& options,
                                     const std::function<Ort::Session(const Ort::SessionOptions&)>& create) {
    add_zipvoice_ops(options);
    static std::mutex creating;
    const std::lock_guard<std::mutex> lock(creating);
    return create(options);
}

}  // namespace wexhollow_tts
