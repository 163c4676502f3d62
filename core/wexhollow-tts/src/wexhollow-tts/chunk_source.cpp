/*
 * Three ways to produce one utterance's audio in chunks, each reset by begin and drained by
 * next_chunk while has_more holds. SlicedDecodeChunkSource runs prosody once, plans slices from
 * its curves, decodes them one by one, cuts the context away, and crossfades each piece with a
 * tail held back from the chunk before. After it decodes the first slice itself, start_ahead may
 * hand the remaining slices to worker threads through AheadWork, whose results next_chunk takes in
 * slice order. ExactSliceChunkSource asks for each range between unsnapped cuts, and
 * WholeUtteranceChunkSource makes one call; the first two fall back to one whole synthesis when no
 * frames are planned.
 */
#include "wexhollow-tts/src/wexhollow-tts/chunk_source.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace wexhollow_tts {

// The slices after the first of one utterance, decoded on threads of their
// own in slice order; each result waits until it is taken.
struct SlicedDecodeChunkSource::AheadWork {
    // One slot per slice, filled under the mutex and moved out by take.
    struct Result {
        bool done = false;
        std::vector<float> audio;
        std::exception_ptr error;
    };

    AheadWork(RangeSynthFn decode_on_one_core, std::vector<DecodeSlice> planned)
        : decode(std::move(decode_on_one_core)), slices(std::move(planned)), results(slices.size()) {}
    // stop is set first so no worker claims a new slice; join then waits for in-flight decodes,
    // keeping the threads' raw pointer to this object valid until they end. begin() and the
    // source's destructor therefore block until those decodes finish.
    ~AheadWork() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        for (std::thread& thread : threads) thread.join();
    }

    // Each thread claims the next index under the lock and decodes outside it, so threads decode
    // in parallel; an exception is stored and rethrown by take on the consumer's thread.
    void work() {
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard lock(mutex);
                if (stop || next >= slices.size()) return;
                index = next++;
            }
            Result result;
            try {
                result.audio = decode(slices[index].frame_begin, slices[index].frame_end);
            } catch (...) {
                result.error = std::current_exception();
            }
            result.done = true;
            {
                std::lock_guard lock(mutex);
                results[index] = std::move(result);
            }
            // Notified after the lock is released; every waiter wakes and rechecks its own slot.
            finished.notify_all();
        }
    }

    // Blocks until that slice is done; next_chunk asks for each index once, in order.
    std::vector<float> take(size_t index) {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return results[index].done; });
        Result result = std::move(results[index]);
        if (result.error) std::rethrow_exception(result.error);
        return std::move(result.audio);
    }

    const RangeSynthFn decode;
    const std::vector<DecodeSlice> slices;
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<Result> results;
    size_t next = 1;  // the first slice is decoded by the caller
    bool stop = false;
    std::vector<std::thread> threads;
};

SlicedDecodeChunkSource::SlicedDecodeChunkSource(ProsodyFn prosody, RangeSynthFn decode, WholeSynthFn whole,
                                                 ChunkPolicyOptions policy, int32_t hop, int32_t sample_rate,
                                                 AheadSliceDecoder ahead)
    : prosody_(std::move(prosody)), decode_(std::move(decode)), whole_(std::move(whole)), policy_(policy), hop_(hop),
      sample_rate_(sample_rate), ahead_(std::move(ahead)) {}

SlicedDecodeChunkSource::~SlicedDecodeChunkSource() = default;

void SlicedDecodeChunkSource::start_ahead() {
    // With one slice left, one thread would leave the other cores idle: the
    // caller decodes it on all of them.
    if (!ahead_.decode || ahead_.threads < 1 || slices_.size() < 3) return;
    auto work = std::make_unique<AheadWork>(ahead_.decode, slices_);
    // Example: 4 threads and 3 slices start 2 threads, one per slice after the first.
    const size_t count = std::min(static_cast<size_t>(ahead_.threads), slices_.size() - 1);
    // If creating a thread fails after some have started, those threads still take every remaining
    // slice.
    try {
        for (size_t i = 0; i < count; ++i) work->threads.emplace_back([raw = work.get()] { raw->work(); });
    } catch (const std::system_error&) {
        if (work->threads.empty()) return;  // no thread to be had: every slice is decoded when asked for
    }
    ahead_work_ = std::move(work);
}

void SlicedDecodeChunkSource::begin(std::string_view text) {
    // Dropping the previous AheadWork waits for its in-flight decodes before any new state is set.
    ahead_work_.reset();
    slices_.clear();
    next_ = 0;
    held_tail_.clear();
    fallback_text_.clear();
    if (!prosody_ || !decode_ || text.empty()) return;
    const Prosody p = prosody_(text);
    if (p.frames > 0) {
        // Integer division: 24000 Hz with hop 480 gives 50 frames per second.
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
        // exchange empties fallback_text_, so has_more is false after this one chunk.
        const std::string text = std::exchange(fallback_text_, {});
        return whole_(text);
    }
    if (next_ >= slices_.size()) return {};
    const size_t index = next_++;
    const DecodeSlice s = slices_[index];
    std::vector<float> audio;
    // Once ahead work exists, every later slice comes from it. Until then, slices are decoded here
    // with decode_, and the first one triggers start_ahead.
    if (ahead_work_) {
        audio = ahead_work_->take(index);
    } else {
        audio = decode_(s.frame_begin, s.frame_end);
        if (index == 0) start_ahead();
    }
    // audio[0] is the first sample of frame_begin.
    const uint64_t offset = static_cast<uint64_t>(hop_) * static_cast<uint64_t>(s.frame_begin);
    // With the second slice above, frame_begin 21 gives offset 10080, so samples 4020 to 33420 of
    // the decoded audio are kept (29400 samples), and the context is dropped.
    const uint64_t first = s.sample_begin > offset ? s.sample_begin - offset : 0;
    const uint64_t last = s.sample_end > offset ? s.sample_end - offset : 0;
    // A decoder that returned less shortens the piece to what it returned.
    const uint64_t end = std::min<uint64_t>(last, audio.size());
    std::span<const float> piece;
    if (first < end) piece = std::span<const float>(audio).subspan(first, end - first);
    // The tail held from the previous chunk is crossfaded over its whole length with the start of
    // this piece.
    std::vector<float> result = std::exchange(held_tail_, {});
    const size_t overlap = result.size();
    append_with_crossfade(result, piece, overlap);
    // Except after the last slice, the last crossfade-length samples are held back for the next
    // join, so what is returned is final. The first chunk above returns 14700 - 600 = 14100
    // samples, exactly where the second slice begins.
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
    // With empty scores the cuts stay on the planned targets.
    if (count > 0) boundaries_ = plan_chunk_boundaries({}, count, frames_per_second_, policy_);
    else if (whole_) fallback_text_ = std::string(text);
}

std::vector<float> ExactSliceChunkSource::next_chunk() {
    if (!fallback_text_.empty()) {
        const std::string text = std::exchange(fallback_text_, {});
        return whole_(text);
    }
    // Each chunk is slice_ over two consecutive cuts, returned as is, with no trimming or
    // crossfade.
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
    // Empty text leaves nothing pending, so next_chunk returns an empty chunk.
    pending_ = !text_.empty();
}

std::vector<float> WholeUtteranceChunkSource::next_chunk() {
    if (!pending_) return {};
    pending_ = false;
    // Without whole_, the one chunk is empty.
    return whole_ ? whole_(text_) : std::vector<float>{};
}

}  // namespace wexhollow_tts
