#pragma once
// A source of one utterance's audio in chunks, so the first audio can be
// handed on before the whole utterance is synthesized. The three sources here
// know no engine: they get their engine work as callables.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/wexhollow-tts/chunk_boundaries.hpp"

namespace wexhollow_tts {

class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // Forgets what is left of the previous utterance and prepares this one
    // (model work allowed, no audio yet); the text is copied.
    virtual void begin(std::string_view text) = 0;
    // The next chunk; empty when nothing (more) is left.
    virtual std::vector<float> next_chunk() = 0;
    virtual bool has_more() const = 0;
    virtual int32_t sample_rate() const = 0;
};

// A decoder of frame ranges safe on `threads` threads at once, each call on one core.
struct AheadSliceDecoder {
    std::function<std::vector<float>(int32_t, int32_t)> decode;
    int32_t threads = 0;
};

// A model in two stages: a prosody pass over the whole utterance, then a
// decoder that runs on any range of frames. Cuts fall at quiet frames, slices
// are decoded with context and joined with crossfades. The first slice is
// decoded when asked for; given a decoder that may run on several threads at
// once, the slices after it are then decoded on that many threads while the
// earlier chunks are handed out.
class SlicedDecodeChunkSource : public ChunkSource {
public:
    struct Prosody {
        int32_t frames = 0;  // 0: nothing to decode
        std::vector<float> f0;  // two values per frame
        std::vector<float> n;   // two values per frame
    };
    using ProsodyFn = std::function<Prosody(std::string_view)>;
    using RangeSynthFn = std::function<std::vector<float>(int32_t, int32_t)>;
    using WholeSynthFn = std::function<std::vector<float>(std::string_view)>;

    SlicedDecodeChunkSource(ProsodyFn prosody, RangeSynthFn decode, WholeSynthFn whole, ChunkPolicyOptions policy,
                            int32_t hop, int32_t sample_rate, AheadSliceDecoder ahead = {});
    // Waits for the slices being decoded ahead; takes no new ones.
    ~SlicedDecodeChunkSource() override;

    void begin(std::string_view text) override;
    std::vector<float> next_chunk() override;
    bool has_more() const override;
    int32_t sample_rate() const override { return sample_rate_; }

private:
    struct AheadWork;
    void start_ahead();

    ProsodyFn prosody_;
    RangeSynthFn decode_;
    WholeSynthFn whole_;
    ChunkPolicyOptions policy_;
    int32_t hop_;
    int32_t sample_rate_;
    AheadSliceDecoder ahead_;
    std::unique_ptr<AheadWork> ahead_work_;  // the current utterance's, once its first slice is decoded
    std::vector<DecodeSlice> slices_;
    size_t next_ = 0;
    std::string fallback_text_;  // planned no frames: synthesized whole
    std::vector<float> held_tail_;  // kept back for the next crossfade
};

// A model that, once an utterance is prepared, generates any range of its
// frames exactly: cut at the growing targets, no crossfade.
class ExactSliceChunkSource : public ChunkSource {
public:
    using FrameCountFn = std::function<int32_t(std::string_view)>;
    using RangeSynthFn = SlicedDecodeChunkSource::RangeSynthFn;
    using WholeSynthFn = SlicedDecodeChunkSource::WholeSynthFn;

    ExactSliceChunkSource(FrameCountFn frame_count, RangeSynthFn slice, WholeSynthFn whole, ChunkPolicyOptions policy,
                          int32_t frames_per_second, int32_t sample_rate);

    void begin(std::string_view text) override;
    std::vector<float> next_chunk() override;
    bool has_more() const override;
    int32_t sample_rate() const override { return sample_rate_; }

private:
    FrameCountFn frame_count_;
    RangeSynthFn slice_;
    WholeSynthFn whole_;
    ChunkPolicyOptions policy_;
    int32_t frames_per_second_;
    int32_t sample_rate_;
    std::vector<int32_t> boundaries_;
    size_t next_ = 0;
    std::string fallback_text_;
};

// The whole utterance as one chunk.
class WholeUtteranceChunkSource : public ChunkSource {
public:
    using WholeSynthFn = SlicedDecodeChunkSource::WholeSynthFn;

    WholeUtteranceChunkSource(WholeSynthFn whole, int32_t sample_rate);

    void begin(std::string_view text) override;
    std::vector<float> next_chunk() override;
    bool has_more() const override { return pending_; }
    int32_t sample_rate() const override { return sample_rate_; }

private:
    WholeSynthFn whole_;
    int32_t sample_rate_;
    std::string text_;
    bool pending_ = false;
};

}  // namespace wexhollow_tts
