#pragma once
// The six operators of the "ai.zipvoice" domain that the ZipVoice decoder
// graph uses (BiasNorm, Bypass, DepthwiseConv1d, GluGate, SwooshL, SwooshR),
// as CPU custom operators of ONNX Runtime.
#include <onnxruntime_c_api.h>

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

}  // namespace wexhollow_tts
