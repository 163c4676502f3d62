#pragma once
// The handle tables other parts of the interface reach into: the
// transcribers (the clone recogniser registers one for the length of a
// synthesizer creation) and the synthesizers (the clip export checks a
// handle).
#include <cstdint>
#include <memory>

#include "transcriber/transcriber.hpp"

namespace wexhollow {

// Builds the transcriber and gives it the next handle; throws what the
// construction throws.
int32_t register_transcriber(const TranscriberOptions& options);
// Shared, so that a release by another thread cannot destroy it under the
// caller; empty for an unknown handle.
std::shared_ptr<Transcriber> find_transcriber(int32_t handle);
void release_transcriber(int32_t handle);

// Whether the handle is a live synthesizer (looked up under its table's mutex).
bool is_tts_synthesizer(int32_t handle);

}  // namespace wexhollow
