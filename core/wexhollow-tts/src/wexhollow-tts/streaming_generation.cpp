/*
 * Buffers incoming text, moves complete utterances into a queue and drives one ChunkSource through
 * them. next_chunk begins the queue's head on the source, then hands out its chunks until the
 * source reports no more. Utterances are numbered from 1. The first chunk of each utterance
 * carries its text, and its last chunk is marked final.
 */
#include "wexhollow-tts/src/wexhollow-tts/streaming_generation.hpp"

#include <utility>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {

void clear_chunk(SpeechChunk& chunk) {
    chunk.samples.clear();
    chunk.sample_rate = 24000;
    chunk.text.clear();
    chunk.utterance_index = 0;
    chunk.is_final = false;
}

StreamingGeneration::StreamingGeneration(std::unique_ptr<ChunkSource> source, UtteranceSplitOptions splitter)
    : source_(std::move(source)), splitter_(std::move(splitter)) {}

void StreamingGeneration::push_text(std::string_view text) {
    if (text.empty()) return;
    // Only the complete utterances leave. The unfinished tail stays pending and is joined with the
    // next push.
    pending_.append(text);
    UtteranceSplit split = split_complete_utterances(pending_, splitter_);
    for (auto& utterance : split.utterances) queue_.push_back(std::move(utterance));
    pending_ = std::move(split.rest);
}

void StreamingGeneration::flush() {
    std::string text = trim_ascii_whitespace(pending_);
    pending_.clear();
    if (!text.empty()) queue_.push_back(std::move(text));
}

void StreamingGeneration::end_input() {
    // Flushing first means a trailing partial utterance is still queued and spoken before 2 is
    // reported.
    flush();
    input_ended_ = true;
}

void StreamingGeneration::reset() {
    pending_.clear();
    queue_.clear();
    current_text_.clear();
    active_ = false;
}

int StreamingGeneration::next_chunk(SpeechChunk& chunk) {
    clear_chunk(chunk);
    if (!source_) return 2;
    for (;;) {
        if (active_) {
            std::vector<float> samples = source_->next_chunk();
            // Empty samples mean the source ran dry without a final chunk, so the loop falls
            // through to the next utterance.
            if (!samples.empty()) {
                chunk.samples = std::move(samples);
                chunk.sample_rate = source_->sample_rate();
                chunk.utterance_index = current_index_;
                chunk.is_final = !source_->has_more();
                if (!current_text_.empty()) chunk.text = std::exchange(current_text_, {});
                if (chunk.is_final) active_ = false;
                return 0;
            }
            active_ = false;
        }
        // Empty queued texts are skipped without using up an index.
        do {
            if (queue_.empty()) return input_ended_ ? 2 : 1;
            current_text_ = std::move(queue_.front());
            queue_.pop_front();
        } while (current_text_.empty());
        current_index_ = next_index_++;
        source_->begin(current_text_);
        active_ = true;
    }
}

}  // namespace wexhollow_tts
