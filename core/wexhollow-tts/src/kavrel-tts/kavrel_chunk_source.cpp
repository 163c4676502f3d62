/*
 * Streams a text's audio as chunks of frames, one engine generation per planned prompt. begin asks
 * the engine for the prompts, resets the counters and starts the first prompt that has frames.
 * Each next_chunk then pulls frames from the current generation until the chunk's target is met or
 * that generation is done, and moves on to the next prompt before returning. has_more stays true
 * while a generation is held. Chunk targets grow with chunks_emitted_, which only begin resets.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_chunk_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "wexhollow-tts/src/kavrel-tts/kavrel_tts_impl.hpp"

namespace wexhollow_tts {
namespace {

constexpr int64_t kFrameSamples = 1920;
constexpr double kFrameSeconds = 0.08;

// Frames the chunk after `chunks` others aims at: the first chunk's length
// grown once per chunk, within the 32-bit range and at least 1.
int32_t chunk_frames(const ChunkPolicyOptions& policy, int32_t chunks) {
    // A non-positive first length becomes 0 and a growth below 1 becomes 1. For example, a first
    // length of 0.16 s with growth 2 gives targets of 2, 4 and 8 frames for chunks 0, 1 and 2. A
    // zero target still yields 1 frame through the max below.
    double target = policy.first_chunk_seconds > 0.0f ? static_cast<double>(policy.first_chunk_seconds) : 0.0;
    const double growth = policy.growth >= 1.0f ? static_cast<double>(policy.growth) : 1.0;
    // The 1e12 cap stops the growth for a large chunk count before the target can overflow to
    // infinity.
    for (int32_t i = 0; i < chunks && target < 1e12; ++i) target *= growth;
    const double frames = std::ceil(target / kFrameSeconds);
    // Huge targets clamp to the int32 maximum so the cast below cannot overflow.
    if (frames >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return std::max<int32_t>(1, static_cast<int32_t>(frames));
}

}  // namespace

KavrelChunkSource::KavrelChunkSource(const KavrelTTS& tts, ChunkPolicyOptions policy)
    : tts_(&tts), policy_(policy) {}

KavrelChunkSource::~KavrelChunkSource() = default;

void KavrelChunkSource::begin(std::string_view text) {
    std::vector<std::string> prompts = tts_->plan_prompts(text);
    prompts_ = std::move(prompts);
    next_prompt_ = 0;
    generation_.reset();
    chunks_emitted_ = 0;
    // The first generation starts here, so has_more is already false when no prompt yields frames.
    advance_prompt();
}

std::vector<float> KavrelChunkSource::next_chunk() {
    // A generation whose frame failed is done: go on with the next prompt.
    if (generation_ && generation_->done()) advance_prompt();
    if (!generation_) return {};
    const int32_t frames = chunk_frames(policy_, chunks_emitted_);
    const KavrelTTS::Generation::State& state = generation_->state();
    // left only sizes the reservation; a frame is kFrameSamples (1920) samples.
    const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(state.max_frames) - state.frames_emitted);
    std::vector<float> chunk;
    chunk.reserve(static_cast<size_t>(std::min<int64_t>(frames, left) * kFrameSamples));
    // The loop stops early when the generation finishes, so the last chunk of a prompt can be
    // shorter than its target.
    for (int32_t i = 0; i < frames && !generation_->done(); ++i) {
        std::vector<float> frame = generation_->next_frame();
        chunk.insert(chunk.end(), frame.begin(), frame.end());
    }
    ++chunks_emitted_;
    // Advancing right away lets has_more report whether another chunk exists before the caller
    // asks for it.
    advance_prompt();
    return chunk;
}

void KavrelChunkSource::advance_prompt() {
    // Generations that are done from the start, such as an empty prompt or one without tokens, are
    // skipped. Running past the last prompt clears generation_.
    while (!generation_ || generation_->done()) {
        if (next_prompt_ >= prompts_.size()) {
            generation_.reset();
            return;
        }
        generation_ = tts_->start_generation(prompts_[next_prompt_]);
        ++next_prompt_;
    }
}

}  // namespace wexhollow_tts
