#pragma once
// A stream's transcript: one line per speech segment, keyed by line id, with
// the change flags of the latest call, the speaker spans cut from the
// diarizer's turns, and the C records lent to callers, rebuilt from the lines.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "speaker-diarizer/speaker_diarizer.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "word-timestamps/word_timestamps.hpp"

namespace wexhollow {

// The diarizer's turn and a line's speaker span are the same record.
using TranscriberSpeakerSpan = SpeakerSpan;

struct TranscriberLine {
    std::optional<std::string> text;  // absent without a speech-to-text model
    std::vector<float> audio_data;    // 16 kHz
    float start_time = 0.0f;
    float duration = 0.0f;
    bool is_complete = false;
    bool just_updated = false;
    bool is_new = false;
    bool has_text_changed = false;
    bool have_speakers_changed = false;
    uint64_t id = 0;
    uint32_t last_transcription_latency_ms = 0;
    std::vector<TranscriberSpeakerSpan> speaker_spans;
    std::vector<TranscriberWord> words;
};

struct StreamTranscript {
    std::map<uint64_t, TranscriberLine> lines;
    std::vector<uint64_t> line_ids;  // entry i: the line of the detector's i-th segment
    std::vector<transcript_line_t> c_lines;
    std::vector<std::vector<transcript_word_t>> c_words;
    std::vector<std::vector<std::string>> c_word_texts;
    std::vector<std::vector<speaker_span_t>> c_speaker_spans;
    std::mutex mutex;  // guards every other field
    transcript_t c_transcript{nullptr, 0};

    // The stored line of an id; an id without a line (left by a failed pass)
    // reads as an empty line.
    TranscriberLine& line(uint64_t id) {
        auto [at, made] = lines.try_emplace(id);
        if (made) at->second.id = id;
        return at->second;
    }
};

// The caller holds the transcript's mutex. Sets is_new and has_text_changed
// against the stored line, whose speaker spans the new one keeps.
void store_line(StreamTranscript& transcript, TranscriberLine line);
void clear_update_flags(StreamTranscript& transcript);
// Every line complete (newly completed ones updated), then the records rebuilt.
void complete_all_lines(StreamTranscript& transcript);
// True when some line's spans changed by more than 0.1 s or in speakers.
bool apply_speaker_turns(const std::vector<SpeakerSpan>& turns, StreamTranscript& transcript);

void build_c_transcript(StreamTranscript& transcript);
// One (begin, end) byte range per word, placed left to right; (0, 0) for a
// word not found after the previous one.
std::vector<std::pair<uint64_t, uint64_t>> word_byte_ranges(const std::string& text,
                                                            const std::vector<TranscriberWord>& words);
// The bytes of the text said by the words that overlap the span; (0, 0) when none.
std::pair<uint64_t, uint64_t> speaker_span_text_range(const std::optional<std::string>& text,
                                                      const std::vector<TranscriberWord>& words, float start_time,
                                                      float duration);
std::string transcript_to_string(const transcript_t& transcript);

}  // namespace wexhollow
