#include "wexhollow-tts/src/wexhollow-tts/chunk_source.hpp"

#include <algorithm>
#include <utility>

namespace wexhollow_tts {

SlicedDecodeChunkSource::SlicedDecodeChunkSource(ProsodyFn prosody, RangeSynthFn decode, WholeSynthFn whole,
                                                 ChunkPolicyOptions policy, int32_t hop, int32_t sample_rate)
    : prosody_(std::move(prosody)), decode_(std::move(decode)), whole_(std::move(whole)), policy_(policy), hop_(hop),
      sample_rate_(sample_rate) {}

void SlicedDecodeChunkSource::begin(std::string_view text) {
    slices_.clear();
    next_ = 0;
    held_tail_.clear();
    fallback_text_.clear();
    if (!prosody_ || !decode_ || text.empty()) return;
    const Prosody p = prosody_(text);
    if (p.frames > 0) {
        const int32_t frames_per_second = hop_ > 0 ? sample_rate_ / hop_ : 0;
        const std::vector<float> scores = boundary_scores(p.f0, p.n, p.frames);
        const std::vector<int32_t> cuts = plan_chunk_boundaries(scores, p.frames, frames_per_second, policy_);
        slices_ = slices_from_boundaries(cuts, p.frames, hop_, sample_rate_, policy_);
    } else if (whole_) {
        fallback_text_ = std::string(text);
    }
}

std::vector<float> SlicedDecodeChunkSource::next_chunk() {
    if (!fallback_text_.empty()) {
        const std::string text = std::exchange(fallback_text_, {});
        return whole_(text);
    }
    if (next_ >= slices_.size()) return {};
    const DecodeSlice s = slices_[next_++];
    const std::vector<float> audio = decode_(s.frame_begin, s.frame_end);
    // audio[0] is the first sample of frame_begin.
    const uint64_t offset = static_cast<uint64_t>(hop_) * static_cast<uint64_t>(s.frame_begin);
    const uint64_t first = s.sample_begin > offset ? s.sample_begin - offset : 0;
    const uint64_t last = s.sample_end > offset ? s.sample_end - offset : 0;
    // A decoder that returned less shortens the piece to what it returned.
    const uint64_t end = std::min<uint64_t>(last, audio.size());
    std::span<const float> piece;
    if (first < end) piece = std::span<const float>(audio).subspan(first, end - first);
    std::vector<float> result = std::exchange(held_tail_, {});
    const size_t overlap = result.size();
    append_with_crossfade(result, piece, overlap);
    if (next_ < slices_.size()) {
        const int64_t wanted = std::max<int64_t>(0, nearest(static_cast<float>(sample_rate_) * policy_.crossfade_seconds));
        const size_t keep = std::min(static_cast<size_t>(wanted), result.size());
        held_tail_.assign(result.end() - static_cast<std::ptrdiff_t>(keep), result.end());
        result.resize(result.size() - keep);
    }
    return result;
}

bool SlicedDecodeChunkSource::has_more() const { return !fallback_text_.empty() || next_ < slices_.size(); }

ExactSliceChunkSource::ExactSliceChunkSource(FrameCountFn frame_count, RangeSynthFn slice, WholeSynthFn whole,
                                             ChunkPolicyOptions policy, int32_t frames_per_second,
                                             int32_t sample_rate)
    : frame_count_(std::move(frame_count)), slice_(std::move(slice)), whole_(std::move(whole)), policy_(policy),
      frames_per_second_(frames_per_second), sample_rate_(sample_rate) {}

void ExactSliceChunkSource::begin(std::string_view text) {
    boundaries_.clear();
    next_ = 0;
    fallback_text_.clear();
    if (!frame_count_ || !slice_ || text.empty()) return;
    const int32_t count = frame_count_(text);
    if (count > 0) boundaries_ = plan_chunk_boundaries({}, count, frames_per_second_, policy_);
    else if (whole_) fallback_text_ = std::string(text);
}

std::vector<float> ExactSliceChunkSource::next_chunk() {
    if (!fallback_text_.empty()) {
        const std::string text = std::exchange(fallback_text_, {});
        return whole_(text);
    }
    if (next_ + 1 >= boundaries_.size()) return {};
    const int32_t a = boundaries_[next_], b = boundaries_[next_ + 1];
    ++next_;
    return slice_(a, b);
}

bool ExactSliceChunkSource::has_more() const { return !fallback_text_.empty() || next_ + 1 < boundaries_.size(); }

WholeUtteranceChunkSource::WholeUtteranceChunkSource(WholeSynthFn whole, int32_t sample_rate)
    : whole_(std::move(whole)), sample_rate_(sample_rate) {}

void WholeUtteranceChunkSource::begin(std::string_view text) {
    text_ = std::string(text);
    pending_ = !text_.empty();
}

std::vector<float> WholeUtteranceChunkSource::next_chunk() {
    if (!pending_) return {};
    pending_ = false;
    return whole_ ? whole_(text_) : std::vector<float>{};
}

}  // namespace wexhollow_tts
