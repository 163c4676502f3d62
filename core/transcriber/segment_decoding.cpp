// One segment's audio to text: the streaming model, sharing one decoder state
// that follows the line last decoded, or the non-streaming model over the
// whole segment; words timed when asked; text cleaned into valid UTF-8.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "transcriber/transcriber_impl.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

// Each process_audio_chunk call receives this many samples, which is 80 ms at the 16 kHz rate
// assumed below.
constexpr uint64_t kChunkSamples = 1280;
// This is a hard cap on greedy steps, applied even when token_cap allows more.
constexpr int32_t kMaxGreedySteps = 256;

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

[[noreturn]] void fail(const char* what, int status) {
    throw std::runtime_error(std::string(what) + ": " + std::to_string(status));
}

}  // namespace

// Walks the bytes and copies each sequence whose lead byte gives a length from 1 to 4 and whose
// following bytes are all continuation bytes. Any other byte becomes '?' and the walk moves on by
// one byte. For example, "a\xC3" becomes "a?". Null input gives an empty string.
std::string sanitize_utf8(const char* text) {
    std::string clean;
    if (!text) return clean;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t left = std::char_traits<char>::length(text);
    clean.reserve(left);
    while (left > 0) {
        const unsigned char lead = bytes[0];
        size_t length = 0;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC0 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
        else if (lead >= 0xF0 && lead <= 0xF7) length = 4;
        bool whole = length > 0 && left >= length;
        for (size_t k = 1; whole && k < length; ++k) whole = is_continuation(bytes[k]);
        if (!whole) {
            clean += '?';
            length = 1;
        } else {
            clean.append(reinterpret_cast<const char*>(bytes), length);
        }
        bytes += length;
        left -= length;
    }
    return clean;
}

// One streaming state persists across calls for the line last decoded. Only whole chunks of audio
// not yet fed are pushed through the frontend, and then the whole line is decoded again from the
// start token.
std::string Transcriber::Impl::transcribe_segment_with_streaming_model(const float* samples, uint64_t count,
                                                                       uint64_t line_id, bool is_complete) {
    WexhollowStreamingModel& m = *streaming_model;
    WexhollowStreamingModel::State& state = *streaming_state;
    const int64_t previous_id = streaming_segment_id;
    const auto id = static_cast<int64_t>(line_id);
    // A new line id resets the state and forgets the fed sample count and the previous tokens.
    if (id != streaming_segment_id) {
        state.reset(m.config);
        streaming_segment_id = id;
        streaming_samples_fed = 0;
        streaming_last_tokens.clear();
    }
    if (streaming_samples_fed < count) {
        // For example, count 4000 with 0 fed gives 3 chunks, and 3840 samples are marked fed. The
        // last 160 samples wait for a later call with more audio. encode still runs when there are
        // zero chunks.
        const uint64_t chunks = (count - streaming_samples_fed) / kChunkSamples;
        for (uint64_t k = 0; k < chunks; ++k) {
            int32_t frames = 0;
            const int status =
                m.process_audio_chunk(&state, samples + streaming_samples_fed + kChunkSamples * k, kChunkSamples, &frames);
            if (status != 0) {
                WEXHOLLOW_LOG("Failed to process audio chunk: %d", status);
                fail("Failed to process audio chunk", status);
            }
        }
        int32_t new_frames = 0;
        const int status = m.encode(&state, is_complete, &new_frames);
        if (status != 0) {
            WEXHOLLOW_LOG("Failed to encode: %d", status);
            fail("Failed to encode", status);
        }
        // The fed count is advanced only after every chunk and the encode have succeeded.
        streaming_samples_fed += chunks * kChunkSamples;
    }
    // No encoded memory, or an incomplete line that is not to be decoded, gives empty text. In
    // that case the previous tokens are kept.
    if (state.memory_len == 0 || (!is_complete && !options.decode_incomplete_lines)) return {};
    // The decoder restarts on every pass, so each pass decodes the whole encoded memory from the
    // start token.
    m.reset_decoder(&state);
    // Rows a pass left behind when it failed before its timing would shift this one's.
    m.clear_attention();
    const int32_t limit = std::min(token_cap(count, options.max_tokens_per_second), kMaxGreedySteps);
    // The trie is passed only when it holds terms. Otherwise decoding runs unboosted.
    KeytermTrie* trie = keyterm_trie.term_count > 0 ? &keyterm_trie : nullptr;
    const StreamingConfig& config = m.config;
    std::vector<int32_t> tokens = {config.bos_id};
    // The speculative path applies only to the same line as the previous call when tokens from
    // that call exist. The previous hypothesis, stripped of its start and end tokens, is proposed
    // to decode_full.
    if (options.use_speculative_decoding && id == previous_id && !streaming_last_tokens.empty()) {
        std::vector<int32_t> proposal;
        for (int32_t token : streaming_last_tokens)
            if (token != config.bos_id && token != config.eos_id) proposal.push_back(token);
        int32_t* decoded = nullptr;
        int32_t decoded_count = 0;
        const int status = m.decode_full(&state, proposal.empty() ? nullptr : proposal.data(),
                                         static_cast<int32_t>(proposal.size()), &decoded, &decoded_count, trie);
        if (decoded) {
            tokens.insert(tokens.end(), decoded, decoded + std::max(decoded_count, 0));
            std::free(decoded);
        }
        if (status != 0) {
            WEXHOLLOW_LOG("Speculative decode_full failed: %d", status);
            fail("Speculative decode_full failed", status);
        }
    } else {
        // The buffer is sized by vocab_size, with a negative size treated as 0.
        std::vector<float> logits(static_cast<size_t>(std::max(config.vocab_size, 0)));
        int32_t current = config.bos_id;
        if (trie) trie->reset();
        for (int32_t step = 0; step < limit; ++step) {
            // A failed step ends the loop quietly, and the tokens decoded so far are kept.
            if (m.decode_step(&state, current, logits.data()) != 0) break;
            if (trie) trie->boost_logits(logits.data(), config.vocab_size);
            // With fewer than two classes, token 0 is chosen without looking at the logits.
            current = config.vocab_size < 2
                          ? 0
                          : static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
            tokens.push_back(current);
            if (current == config.eos_id) break;
            if (trie) trie->advance(current);
        }
    }
    // These tokens serve the next speculative proposal and the word timing.
    streaming_last_tokens = tokens;
    const std::string text = m.detokenize(std::vector<int64_t>(tokens.begin(), tokens.end()));
    if (options.log_output_text) WEXHOLLOW_LOG("Streaming model transcribed text: '%s'", text.c_str());
    return sanitize_utf8(text.c_str());
}

// Turns the cross-attention gathered during the last decode into word times offset by start_time.
// The attention is cleared on every call, even when timing is skipped.
void Transcriber::Impl::time_streaming_words(uint64_t count, float start_time, std::vector<TranscriberWord>& words) {
    WexhollowStreamingModel& m = *streaming_model;
    if (options.word_timestamps && !m.attention_weights.empty() && !streaming_last_tokens.empty()) {
        const int32_t layers = m.config.depth;
        const int32_t heads = m.attention_heads;
        const int32_t frames = m.attention_frames;
        // attention_blocks holds one block per layer and position, so dividing by layers gives the
        // decoded positions.
        const int32_t positions = layers > 0 ? m.attention_blocks / layers : 0;
        if (positions > 0 && heads > 0 && frames > 0) {
            const std::vector<float> arranged =
                arrange_cross_attention(m.attention_weights, layers, heads, positions, frames);
            // The aligner drops the last id as the end token; a hypothesis that
            // did not end with one would lose its last word.
            std::vector<int32_t> ids = streaming_last_tokens;
            if (ids.back() != m.config.eos_id) ids.push_back(m.config.eos_id);
            // For example, 32000 samples over 100 frames gives 2 s / 100 = 0.02 s per frame.
            const float seconds_per_frame = (static_cast<float>(count) / 16000.0f) / static_cast<float>(frames);
            std::vector<TranscriberWord> timed = word_timestamps_from_attention(
                arranged.data(), layers, heads, positions, frames, ids, seconds_per_frame, *m.tokenizer);
            // An empty result leaves the caller's words untouched.
            if (!timed.empty()) {
                for (TranscriberWord& word : timed) {
                    word.start += start_time;
                    word.end += start_time;
                }
                words = std::move(timed);
            }
        }
    }
    m.clear_attention();
}

void Transcriber::Impl::decode_segment(const SegmentCopy& segment, uint64_t line_id, TranscriberLine& line) {
    const auto count = static_cast<uint64_t>(segment.audio_data.size());
    const float* audio = segment.audio_data.data();
    // The streaming path needs both a streaming model and an architecture from 2 to 5. Otherwise
    // the encoder/decoder model decodes the whole segment.
    if (streaming_model && options.model_arch >= 2 && options.model_arch <= 5) {
        // The keyterm lock is always taken before the streaming lock.
        std::lock_guard keyterms(keyterm_mutex);
        std::lock_guard streaming(streaming_mutex);
        // Empty audio gives empty text and never touches the streaming state.
        line.text = count == 0 ? std::string() : transcribe_segment_with_streaming_model(audio, count, line_id,
                                                                                          segment.is_complete);
        if (count > 0) time_streaming_words(count, segment.start_time, line.words);
        return;
    }
    // With neither model loaded, the line's text stays as it was built.
    if (!model) return;
    if (!segment.is_complete && !options.decode_incomplete_lines) {
        line.text = std::string();
        return;
    }
    std::lock_guard lock(model_mutex);
    const char* text = nullptr;
    const int status = model->transcribe(audio, count, &text);
    if (status != 0) {
        WEXHOLLOW_LOG("Failed to transcribe: %d", status);
        fail("Failed to transcribe", status);
    }
    if (options.log_output_text) WEXHOLLOW_LOG("Transcribed text: '%s'", text ? text : "");
    line.text = sanitize_utf8(text);
    // Word times are computed only for complete segments.
    if (!options.word_timestamps || !segment.is_complete) return;
    std::vector<TranscriberWord> words;
    // The audio duration in seconds is count / 16000.
    if (model->compute_word_timestamps(static_cast<float>(count) / 16000.0f, words) == 0 && !words.empty()) {
        for (TranscriberWord& word : words) {
            word.start += segment.start_time;
            word.end += segment.start_time;
        }
        line.words = std::move(words);
    }
}

// Decodes every segment marked just updated into a line under the transcript lock. It times each
// decode and stores the line. It then completes all lines when voice activity has stopped, or
// otherwise rebuilds the C view.
void Transcriber::Impl::update_transcript_from_segments(const std::vector<SegmentCopy>& segments,
                                                        TranscriberStream& stream, int32_t flags,
                                                        transcript_t** out) {
    StreamTranscript& transcript = stream.transcript;
    clear_update_flags(transcript);
    for (size_t i = 0; i < segments.size(); ++i) {
        const SegmentCopy& segment = segments[i];
        std::lock_guard lock(transcript.mutex);
        if (!segment.just_updated) continue;
        TranscriberLine line;
        line.start_time = segment.start_time;
        line.duration = segment.end_time - segment.start_time;
        line.is_complete = segment.is_complete;
        line.just_updated = segment.just_updated;
        // Every index up to i gets its id, so a pass after a failed one still
        // finds each segment's id at its own index.
        while (transcript.line_ids.size() < i + 1) transcript.line_ids.push_back(next_line_id.fetch_add(1));
        line.id = transcript.line_ids[i];
        const auto started = std::chrono::steady_clock::now();
        decode_segment(segment, line.id, line);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        line.last_transcription_latency_ms =
            static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        // The audio is copied under the spelling flag so that apply_spelling can read it from the
        // line.
        if (options.return_audio_data || (flags & kSpellingFlag)) line.audio_data = segment.audio_data;
        if ((flags & kSpellingFlag) && line.is_complete) apply_spelling(line);
        store_line(transcript, std::move(line));
    }
    bool active;
    {
        std::lock_guard detector(stream.mutex);
        active = stream.vad.active();
    }
    if (!active) complete_all_lines(transcript);
    else build_c_transcript(transcript);
    // out points at the stream's own c_transcript, not at a copy.
    if (out) *out = &transcript.c_transcript;
}

}  // namespace wexhollow
