#pragma once
// The six operators of the "ai.zipvoice" domain that the ZipVoice decoder
// graph uses (BiasNorm, Bypass, DepthwiseConv1d, GluGate, SwooshL, SwooshR),
// as CPU custom operators of ONNX Runtime.
#include <functional>

#include <onnxruntime_c_api.h>

namespace Ort {
class Session;
class SessionOptions;
}  // namespace Ort

namespace wexhollow_tts {

inline constexpr const char* kZipVoiceOpDomain = "ai.zipvoice";

// Creates a domain holding the six operators through the given table and
// stores it in *domain. Throws Ort::Exception with the runtime's message and
// code; a domain already created is released first.
void register_zipvoice_ops(const OrtApi& api, OrtCustomOpDomain** domain);

// Adds the process's one operator domain to the options. The domain is built
// on the first call (once, even when several threads call at once; a failed
// build is tried again by the next call) and kept until the process ends.
// Throws Ort::Exception when the runtime refuses.
void add_zipvoice_ops(OrtSessionOptions* options);

// Adds the domain to the options and runs `create` with them, one such
// creation at a time: the runtime records a new domain's opsets in a
// process-wide table while it creates the first session that uses it, and
// reads that table unlocked while it creates others.
Ort::Session create_zipvoice_session(Ort::SessionOptions& options,
                                     const std::function<Ort::Session(const Ort::SessionOptions&)>& create);

}  // namespace wexhollow_tts
