#pragma once
// One synthesizer's stream: text not yet split, the queue of complete
// utterances and the chunk source that turns the utterance at its head into
// chunks.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/utterance_splitter.hpp"
#include "wexhollow-tts/src/wexhollow-tts/chunk_source.hpp"

namespace wexhollow_tts {

struct SpeechChunk {
    std::vector<float> samples;
    int32_t sample_rate = 24000;
    std::string text;  // the utterance's text on its first chunk only
    uint64_t utterance_index = 0;  // from 1 in every stream
    bool is_final = false;  // the last chunk of its utterance
};

// Resets the chunk to no samples, 24000 Hz, no text, index 0, not final.
void clear_chunk(SpeechChunk& chunk);

class StreamingGeneration {
public:
    StreamingGeneration(std::unique_ptr<ChunkSource> source, UtteranceSplitOptions splitter);

    // Every utterance the pending text now completes goes to the queue.
    void push_text(std::string_view text);
    // The pending rest, trimmed, becomes an utterance when not empty.
    void flush();
    void end_input();
    // Drops the pending text, the queue and the utterance being spoken; the
    // end-of-input mark and the numbering stay.
    void reset();
    // 0 a chunk was filled, 1 nothing queued yet, 2 input ended and all spoken.
    // A failing source leaves the stream able to go on with the next call.
    int next_chunk(SpeechChunk& chunk);

private:
    std::unique_ptr<ChunkSource> source_;
    UtteranceSplitOptions splitter_;
    std::string pending_;
    std::deque<std::string> queue_;
    std::string current_text_;
    uint64_t next_index_ = 1;
    uint64_t current_index_ = 0;
    bool active_ = false;
    bool input_ended_ = false;
};

}  // namespace wexhollow_tts
